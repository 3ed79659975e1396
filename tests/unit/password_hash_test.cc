// The password hash: the one-block digest against MD5, the letter encoding,
// the buffer folding, the text form and its round trips, the salt
// derivation and long keys. (The efuns: the script area /test/crypt.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "efuns/password_hash.h"

namespace {

std::string hex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0xF];
    }
    return s;
}

// Reverses the bytes of every 4-byte group.
std::string swap_words(std::string s) {
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
        std::swap(s[i], s[i + 3]), std::swap(s[i + 1], s[i + 2]);
    return s;
}

std::string hash(const std::string &key, const std::string &salt) {
    char out[CRYPT_TEXT_LENGTH + 1];
    custom_crypt(key.c_str(), salt.c_str(), out, nullptr);
    return out;
}

bool is_text_form(const std::string &h) {
    if (h.size() != CRYPT_TEXT_LENGTH || h[8] != '!') return false;
    for (size_t i = 0; i < h.size(); i++)
        if (i != 8 && (h[i] < 0x60 || h[i] > 0x6F)) return false;
    return true;
}

// For a length that is a multiple of 4 the variant differs from MD5 only in
// reading the words big-endian: on word-swapped input it gives MD5's digest
// word-swapped. (The digests are those of the system's md5sum.)
TEST(PasswordHash, OneBlockDigestIsMd5WithBigEndianWords) {
    struct {
        std::string message, md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abcd", "e2fc714c4727ee9395f324cd2e7f331f"},
        {"abcdefgh", "e8dc4081b13434b45189a720b77b6818"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123", // 52 bytes
         "eb55843ec027bd655aa813edf266f0af"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::string in = swap_words(c.message);
        unsigned char d[16];
        ASSERT_EQ(MD5Digest(reinterpret_cast<const unsigned char *>(in.data()), in.size(), d), 1);
        std::string want;
        for (size_t i = 0; i < 16; i++)
            want += static_cast<char>(std::stoi(c.md5.substr(2 * i, 2), nullptr, 16));
        EXPECT_EQ(hex(d, 16), hex(reinterpret_cast<const unsigned char *>(
                                      swap_words(want).data()),
                                  16));
    }
    unsigned char buf[56] = {}, d[16] = {1};
    EXPECT_EQ(MD5Digest(buf, 56, d), 0);
    EXPECT_EQ(d[0], 1) << "nothing written for a buffer too long for one block";
}

TEST(PasswordHash, LettersCarryTheLowNibbleFirst) {
    const unsigned char bytes[] = {0x4F, 0x00, 0xFF, 0xA5};
    char text[9] = {};
    EXPECT_EQ(encode(text, bytes, 4), 8u);
    EXPECT_STREQ(text, "od``ooej");
    unsigned char back[4];
    decode(back, text, 8);
    EXPECT_EQ(hex(back, 4), "4f00ffa5");
    // Only the low four bits count.
    decode(back, "O$", 2);
    EXPECT_EQ(back[0], 0x4F);
}

TEST(PasswordHash, FoldingKeepsTheBufferWithinOneBlock) {
    unsigned char buf[55], original[55];
    for (int i = 0; i < 55; i++)
        buf[i] = original[i] = static_cast<unsigned char>(i);
    unsigned char folded[16];
    MD5Digest(buf, 50, folded);
    size_t used = 50;
    const unsigned char add[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    crunchbuffer(buf, &used, add, sizeof add, 55);
    // More than 16 bytes used: they fold into their digest, then the bytes
    // follow; what lies beyond stays as it was.
    EXPECT_EQ(used, 26u);
    EXPECT_EQ(hex(buf, 16), hex(folded, 16));
    EXPECT_EQ(hex(buf + 16, 10), "09090909090909090909");
    EXPECT_EQ(hex(buf + 26, 29), hex(original + 26, 29));

    // An addition longer than the room folds as often as it needs: 55 bytes,
    // fold, 39 more, fold, the last 6.
    used = 0;
    unsigned char many[100];
    memset(many, 7, sizeof many);
    crunchbuffer(buf, &used, many, sizeof many, 55);
    EXPECT_EQ(used, 22u);
}

// Texts made by this hash: stored hashes must keep verifying, so these never
// change. (An independent transcription of the algorithm gave the same.)
TEST(PasswordHash, KnownTextsStayTheSame) {
    EXPECT_EQ(hash("secret", "ab"), "dndofjmm!ko`khgbmojhleaac`ghjajecmhobn`ja");
    EXPECT_EQ(hash("secret", "abcdefgh"), "jjbod`bn!jofhdlikejeccnjokafneejf`ej`jdgg");
    EXPECT_EQ(hash(std::string(60, 'x'), "saltsalt"), "hdmligae!aedmhnefoocnjmbchjcnmigmlhdkckog");
    EXPECT_EQ(hash("", "zz"), "gd`abkb`!h`ac`ajmjjkh`bfabncclhlea`cal`hg");
}

TEST(PasswordHash, AStoredTextChecksTheKeyItWasMadeFrom) {
    for (const std::string &key : {std::string(), std::string("pw"), std::string("a much longer pass phrase, over fifty-four chars long!"),
                                  std::string(300, 'k')}) {
        SCOPED_TRACE(key.size());
        std::string stored = hash(key, "NaCl.salt");
        EXPECT_TRUE(is_text_form(stored)) << stored;
        EXPECT_EQ(hash(key, stored), stored);
        std::string other = hash(key + "x", stored);
        EXPECT_NE(other, stored);
        EXPECT_EQ(other.substr(0, 9), stored.substr(0, 9)) << "the same salt";
    }
}

TEST(PasswordHash, AnOrdinarySaltWordAlwaysGivesTheSameSaltBytes) {
    unsigned char a[4], b[4], c[4];
    getsalt(a, "pepper");
    getsalt(b, "pepper");
    getsalt(c, "peppers");
    EXPECT_EQ(hex(a, 4), hex(b, 4));
    EXPECT_NE(hex(a, 4), hex(c, 4));
    // A ninth character "!" marks a hash text: its first 8 letters are read.
    getsalt(a, "od``ooej!anything");
    EXPECT_EQ(hex(a, 4), "4f00ffa5");
    // Exactly 8 characters is an ordinary word, even with letters only.
    getsalt(b, "od``ooej");
    EXPECT_NE(hex(b, 4), "4f00ffa5");
}

} // namespace
