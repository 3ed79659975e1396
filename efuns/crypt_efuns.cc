// The password hash efuns: crypt (the driver's own hash and text form) and
// oldcrypt (the system's traditional crypt(3)).
#include <crypt.h>
#include <sys/random.h>

#include <cstring>

#include "base/random.h"
#include "compiler/efun_table.h"
#include "efuns/password_hash.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// The characters of a salt the driver draws.
constexpr char SALT_ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ./";
constexpr unsigned SALT_ALPHABET_SIZE = sizeof SALT_ALPHABET - 1;

// n salt characters, each uniform over the alphabet. They come from the
// system's random source, so that no one can foresee the salt of a new hash
// from the time the driver was started; the driver's own generator stands in
// only if that source fails.
void draw_salt(char *to, size_t n) {
    // Bytes below the largest multiple of the alphabet size map uniformly.
    constexpr unsigned limit = 256 / SALT_ALPHABET_SIZE * SALT_ALPHABET_SIZE;
    size_t made = 0;
    unsigned char bytes[64];
    while (made < n) {
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && made < n; i++)
            if (bytes[i] < limit) to[made++] = SALT_ALPHABET[bytes[i] % SALT_ALPHABET_SIZE];
    }
    while (made < n)
        to[made++] = SALT_ALPHABET[random_number(SALT_ALPHABET_SIZE)];
}

// The salt argument, when it is a string of at least two characters.
const char *given_salt(const svalue_t *salt) {
    return salt->type == T_STRING && SVALUE_STRLEN(salt) >= 2 ? salt->u.string : nullptr;
}

// crypt(3) takes salt characters from "./0-9A-Za-z" only; for any other it
// answers with a failure token ("*0"), which must never be taken for a hash.
bool is_system_salt_char(char c) {
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

void put_string_result(const char *text) {
    pop_2_elems();
    copy_and_push_string(text);
}

} // namespace

void f_crypt() {
    const char *key = sp[-1].u.string;
    char drawn[CRYPT_SALT_LETTERS + 1] = {};
    const char *salt = given_salt(sp);
    if (!salt) {
        draw_salt(drawn, CRYPT_SALT_LETTERS);
        salt = drawn;
    }
    char text[CRYPT_TEXT_LENGTH + 1];
    custom_crypt(key, salt, text, nullptr);
    put_string_result(text);
}

// oldcrypt(key, salt): the system hash under the first two characters of the
// salt; 0 when the salt has characters the system hash does not take, or
// when it gives no hash.
void f_oldcrypt() {
    char salt[3] = {};
    if (const char *given = given_salt(sp))
        memcpy(salt, given, 2);
    else
        draw_salt(salt, 2);
    const char *hash = nullptr;
    static crypt_data data;
    if (is_system_salt_char(salt[0]) && is_system_salt_char(salt[1])) {
        data.initialized = 0;
        hash = crypt_r(sp[-1].u.string, salt, &data);
    }
    if (!hash || hash[0] == '*') {
        pop_2_elems();
        push_number(0);
        return;
    }
    put_string_result(hash);
}
