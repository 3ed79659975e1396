// The driver's own password hash (efun crypt): a salted, iterated hash over
// a one-block variant of MD5, and its 41-character text form, which scripts
// store in save files and which must therefore never change.
#pragma once

#include <cstddef>
#include <cstdint>

// The text form: 8 letters of salt, "!", 32 letters of digest.
constexpr size_t CRYPT_TEXT_LENGTH = 41;
constexpr size_t CRYPT_SALT_LETTERS = 8;
constexpr size_t CRYPT_DIGEST_BYTES = 16;

// One MD5 compression of the sixteen message words x into state, exactly as
// RFC 1321 defines it.
void md5_compress(uint32_t state[4], const uint32_t x[16]);

// The one-block digest of buflen bytes (at most 55): the words are read
// big-endian and the padding bit sits in word buflen / 4. Writes 16 bytes to
// digest (which may overlap buf) and returns 1; 0, writing nothing, when
// buflen is 56 or more.
int MD5Digest(const unsigned char *buf, size_t buflen, unsigned char *digest);

// Appends addlen bytes to buf (maxlen bytes, *len of them used), folding the
// used part into its 16-byte digest whenever more than 16 bytes are used and
// the addition does not fit.
void crunchbuffer(unsigned char *buf, size_t *len, const unsigned char *addition, size_t addlen,
                  size_t maxlen);

// Each byte as two letters from 0x60 to 0x6F, low nibble first; returns the
// characters written. decode takes stringbytes characters back to bytes and
// looks only at the low four bits of each.
size_t encode(char *where, const unsigned char *data, size_t inputbytes);
void decode(unsigned char *where, const char *string, size_t stringbytes);

// The four salt bytes of a salt text: decoded from a stored hash text (a
// ninth character "!"), else derived from the text through the hash itself.
void getsalt(unsigned char to[4], const char *from);

// The hash text of key under salt into out (CRYPT_TEXT_LENGTH characters and
// a terminating zero); with rawout, the 16 final digest bytes as well.
void custom_crypt(const char *key, const char *salt, char out[CRYPT_TEXT_LENGTH + 1],
                  unsigned char *rawout);
