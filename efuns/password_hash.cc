// The driver's own password hash: the one-block MD5 variant, the buffer
// folding, the letter encoding, the salt derivation and the iterated hash.
// Its output is stored by scripts, so every step stays bit for bit as it is.
#include "efuns/password_hash.h"

#include <cstring>

#include "base/config.h"

namespace {

// The RFC 1321 sine table and shift amounts.
constexpr uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
constexpr int SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n has to stay between 1 and 31, because shifting a 32-bit value by 32 is undefined; the amounts
// in SHIFT run from 4 to 23.
constexpr uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Work buffers of the hash: 55 bytes, the most one block can digest.
constexpr size_t HASH_BUFFER = 55;
constexpr size_t SUFFIX_BYTES = 5; // the key suffix and its terminating zero
constexpr unsigned ROUNDS_BASE = 3000, ROUNDS_PER_CHAR = 11;
// The largest offset is 38, so a 16-byte digest written there ends after 54 bytes, inside the
// 55-byte buffer.
constexpr size_t ROUND_OFFSET_SPAN = 39;

// Appends bytes: a plain copy when they fit, else through crunchbuffer.
void append(unsigned char *buf, size_t *used, const void *bytes, size_t n) {
    if (*used + n <= HASH_BUFFER) {
        memcpy(buf + *used, bytes, n);
        *used += n;
    } else {
        crunchbuffer(buf, used, static_cast<const unsigned char *>(bytes), n, HASH_BUFFER);
    }
}

} // namespace

// Mixes one block of sixteen words into state, which the caller has initialised; padding and byte
// order are the caller's work too.
void md5_compress(uint32_t state[4], const uint32_t x[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each group of 16 steps visits all sixteen words in its own order: step 17 reads word
            // (1 + 85) % 16 = 6.
            k = (1 + 5 * i) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (5 + 3 * i) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        uint32_t rotated = rotl(a + f + T[i] + x[k], SHIFT[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The end marker and the length share the single block with the data, so 56 bytes or more return 0
// and leave digest untouched. The input is copied first, which lets crunchbuffer pass the same
// buffer as input and digest.
int MD5Digest(const unsigned char *buf, size_t buflen, unsigned char *digest) {
    if (buflen >= 56) return 0;
    unsigned char bytes[64] = {};
    memcpy(bytes, buf, buflen);
    uint32_t x[16] = {};
    for (size_t i = 0; i <= buflen / 4; i++) {
        const unsigned char *p = bytes + 4 * i;
        x[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // Data bytes fill a word from the high end, but the marker's place counts from the low end:
    // after 5 bytes it is 0x8000 in x[1]. This makes the digest differ from standard MD5, so a
    // library routine cannot replace it.
    x[buflen / 4] |= uint32_t{0x80} << (8 * (buflen % 4));
    x[14] = static_cast<uint32_t>(8 * buflen);
    x[15] = 0;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    md5_compress(state, x);
    for (int w = 0; w < 4; w++)
        for (int j = 0; j < 4; j++)
            digest[4 * w + j] = static_cast<unsigned char>(state[w] >> (24 - 8 * j));
    return 1;
}

// Makes room by replacing the filled part with its digest, then copies what fits. With maxlen 55,
// adding 101 bytes to an empty buffer takes 55, then 39 after the digest, then 7, leaving a length
// of 23. maxlen must exceed the digest size, or the loop would stop advancing.
void crunchbuffer(unsigned char *buf, size_t *len, const unsigned char *addition, size_t addlen,
                  size_t maxlen) {
    while (addlen > 0) {
        if (*len > CRYPT_DIGEST_BYTES) {
            MD5Digest(buf, *len, buf);
            *len = CRYPT_DIGEST_BYTES;
        }
        size_t n = maxlen - *len < addlen ? maxlen - *len : addlen;
        memcpy(buf + *len, addition, n);
        *len += n;
        addition += n;
        addlen -= n;
    }
}

// The low half of each byte comes first: 0x41 becomes "ad". No terminating zero is written.
size_t encode(char *where, const unsigned char *data, size_t inputbytes) {
    for (size_t i = 0; i < inputbytes; i++) {
        where[2 * i] = static_cast<char>(0x60 + (data[i] & 0xF));
        where[2 * i + 1] = static_cast<char>(0x60 + ((data[i] >> 4) & 0xF));
    }
    return 2 * inputbytes;
}

void decode(unsigned char *where, const char *string, size_t stringbytes) {
    for (size_t i = 0; i + 1 < stringbytes; i += 2)
        where[i / 2] = static_cast<unsigned char>(((string[i + 1] & 0xF) << 4) | (string[i] & 0xF));
}

void getsalt(unsigned char to[4], const char *from) {
    size_t n = strlen(from);
    if (n > CRYPT_SALT_LETTERS && from[CRYPT_SALT_LETTERS] == '!') {
        decode(to, from, CRYPT_SALT_LETTERS);
        return;
    }
    // The configured salt text is a hash text (checked at start-up), so this
    // nests only once.
    char ignored[CRYPT_TEXT_LENGTH + 1];
    unsigned char raw[CRYPT_DIGEST_BYTES];
    custom_crypt(from, crypt_salt_text, ignored, raw);
    // Any other text is hashed, and the digest is folded into four byte sums modulo 256 that start
    // from the text's length.
    memset(to, static_cast<int>(n & 0xFF), 4);
    for (size_t i = 0; i < CRYPT_DIGEST_BYTES; i++)
        to[i % 4] = static_cast<unsigned char>(to[i % 4] + raw[i]);
}

void custom_crypt(const char *key, const char *salt, char out[CRYPT_TEXT_LENGTH + 1],
                  unsigned char *rawout) {
    unsigned char thesalt[4];
    getsalt(thesalt, salt);

    unsigned char buffer[HASH_BUFFER] = {};
    size_t used = 0;
    size_t keylen = strlen(key);
    char suffix[SUFFIX_BYTES] = {};
    memcpy(suffix, crypt_key_suffix, SUFFIX_BYTES - 1);
    append(buffer, &used, key, keylen + 1);
    append(buffer, &used, suffix, SUFFIX_BYTES);
    append(buffer, &used, thesalt, sizeof thesalt);

    unsigned char abuffer[HASH_BUFFER];
    // All 55 bytes count, including those past used: after a fold they still hold earlier input,
    // so clearing them would change the hash.
    memcpy(abuffer, buffer, HASH_BUFFER);
    unsigned char d[CRYPT_DIGEST_BYTES] = {};
    // An 8-letter key runs 3000 + 88 = 3088 rounds. The first digest lands at offset 3096 % 39 =
    // 15, and each later one a byte lower, wrapping from 0 to 38.
    for (size_t i = ROUNDS_BASE + ROUNDS_PER_CHAR * keylen; i >= 1; i--) {
        MD5Digest(abuffer, HASH_BUFFER, d);
        memcpy(abuffer + (keylen + i) % ROUND_OFFSET_SPAN, d, CRYPT_DIGEST_BYTES);
    }
    append(buffer, &used, d, CRYPT_DIGEST_BYTES);

    unsigned char f[CRYPT_DIGEST_BYTES];
    MD5Digest(buffer, HASH_BUFFER, f);
    memset(buffer, 0, sizeof buffer);

    // The salt letters and '!' lead the text in the form getsalt recognises, so passing a stored
    // hash as salt recovers the same four bytes.
    size_t pos = encode(out, thesalt, sizeof thesalt);
    out[pos++] = '!';
    pos += encode(out + pos, f, CRYPT_DIGEST_BYTES);
    out[pos] = '\0';
    if (rawout) memcpy(rawout, f, CRYPT_DIGEST_BYTES);
}
