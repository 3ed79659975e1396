// The password hash efuns as a mudlib uses them: crypt's text form, a stored
// hash checking a typed password (also after a trip through the save text),
// fresh salts, oldcrypt over the system hash and the salts it refuses.

// Every character but the "!" at 8 is a letter from '`' to 'o'.
int text_form(string h) {
    if (sizeof(h) != 41 || h[8] != '!')
        return 0;
    for (int i = 0; i < 41; i++)
        if (i != 8 && (h[i] < '`' || h[i] > 'o'))
            return 0;
    return 1;
}

void hash_texts() {
    string stored = crypt("open sesame", 0);
    string other;

    expect(text_form(stored), "crypt gives 41 characters: 8 letters, '!', 32 letters");
    expect_eq(crypt("open sesame", stored), stored, "the stored text checks its password");
    other = crypt("open sesamE", stored);
    expect(other != stored, "another password gives another text");
    expect_eq(other[0..8], stored[0..8], "under the same salt");
    expect_eq(crypt("secret", "ab"), "dndofjmm!ko`khgbmojhleaac`ghjajecmhobn`ja",
              "a known text: stored hashes keep verifying");
    expect_eq(crypt("secret", "pepper"), crypt("secret", "pepper"),
              "an ordinary word as salt always gives the same text");
    expect(crypt("secret", "pepper")[0..8] != crypt("secret", "peppers")[0..8],
           "and another word other salt bytes");
    expect(crypt("pw", 0) != crypt("pw", 0), "a salt of 0 is drawn afresh each time");
    expect(crypt("pw", "x") != crypt("pw", "x"), "so is one for a salt of one character");
    expect(text_form(crypt(repeat("long key ", 40), 0)), "a long key hashes too");
    expect_eq(restore_variable(save_variable(stored)), stored,
              "the text comes back from the save text unchanged");
}

void system_hash() {
    string h = oldcrypt("pw", 0);

    expect_eq(oldcrypt("secret", "ab"), "abNANd1rDfiNc", "oldcrypt is the system's crypt(3)");
    expect_eq(oldcrypt("secret", "abNANd1rDfiNc"), "abNANd1rDfiNc",
              "only the first two characters of the salt count");
    expect(sizeof(h) == 13 && oldcrypt("pw", h) == h && oldcrypt("pW", h) != h,
           "a drawn salt; the stored text checks its password");
    // crypt(3) answers a salt it does not take with a token such as "*0",
    // which must not match every password stored as that token.
    foreach (string salt in ({ "*0", "!!", "$1", " a", "\x80\x81" }))
        expect_eq(oldcrypt("anything", salt), 0, sprintf("no hash under the salt %O", salt));
}

void run() {
    hash_texts();
    system_hash();
}
