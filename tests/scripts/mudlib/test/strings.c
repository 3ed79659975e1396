// The string efuns: case changes, strcmp, strsrch, replace_string and
// repeat_string; the bit strings; crc32. Each family is a table of
// ({ result, expected, what }) rows, then its errors with their exact texts.

void check(mixed *rows) {
    // The calls in a table run while the table is built, before check starts, so an error not
    // caught inside its own row ends the family before any row is compared.
    foreach (mixed *row in rows)
        expect_eq(row[0], row[1], row[2]);
}

// A string of one character of the given code.
string chr(int c) {
    // The blank only gives the string its length of one; its single byte is then overwritten.
    string s = " ";
    s[0] = c;
    return s;
}

void case_changes() {
    string shared, copy;

    // The odd characters sit just outside the letter ranges: @ and [ around the capitals, ` and {
    // around the small letters, so a range test that is off by one would change them. The bytes
    // 0xc4 and 0xe4 differ by 32, as the two cases of a letter do, and would show a conversion
    // that ignores the ASCII limit.
    check(({
        ({ capitalize(""), "", "capitalize of the empty string" }),
        ({ capitalize("abc def"), "Abc def", "capitalize changes the first letter only" }),
        ({ capitalize("Abc"), "Abc", "capitalize of a capital" }),
        ({ capitalize("1abc"), "1abc", "capitalize of a digit first" }),
        ({ capitalize("{a"), "{a", "capitalize of the byte after z" }),
        ({ lower_case("HeLLo W0RLD@["), "hello w0rld@[", "lower_case: letters only" }),
        ({ lower_case("plain"), "plain", "lower_case without capitals" }),
        ({ upper_case("mixed Case 9`{"), "MIXED CASE 9`{", "upper_case: letters only" }),
        ({ upper_case(""), "", "upper_case of the empty string" }),
        ({ lower_case("\xc4\xe4Z"), "\xc4\xe4z", "bytes beyond ASCII never change" }),
    }));
    // A change never reaches another holder of the same string.
    shared = "ab" + "CD";
    copy = shared;
    // No result is stored back, so each call starts from "abCD" again: capitalize gives "AbCD",
    // where a leftover of lower_case would give "Abcd".
    expect_eq(lower_case(copy), "abcd", "lower_case of a shared string");
    expect_eq(upper_case(copy), "ABCD", "upper_case of a shared string");
    expect_eq(capitalize(copy), "AbCD", "capitalize of a shared string");
    expect_eq(shared, "abCD", "the other holder keeps its text");
}

void comparisons() {
    // Unequal strings are tested by sign only, which leaves the size of the result open. In the
    // last row 0xe9 is 233 as an unsigned byte and beats z, which is 122; read as signed it would
    // be -23 and the sign would flip.
    check(({
        ({ strcmp("abc", "abc"), 0, "strcmp of equal strings" }),
        ({ strcmp("abc", "abd") < 0, 1, "strcmp: the first difference decides" }),
        ({ strcmp("b", "abc") > 0, 1, "strcmp: not by length" }),
        ({ strcmp("ab", "abc") < 0, 1, "strcmp: a prefix is smaller" }),
        ({ strcmp("abc", "ab") > 0, 1, "strcmp: the longer is larger" }),
        ({ strcmp("", ""), 0, "strcmp of empty strings" }),
        ({ strcmp(chr(0xe9), "z") > 0, 1, "strcmp compares unsigned bytes" }),
    }));
}

void searching() {
    // Results are indices from 0 whichever end the search starts from, and -1 means nothing found.
    // 'a' + 256 is 353, whose low byte is 97 again, while 256 leaves 0. Backwards, "aa" in "aaaa"
    // is found at 4 - 2 = 2, the last place with room for both characters.
    check(({
        ({ strsrch("abcabc", "bc"), 1, "strsrch: the first occurrence" }),
        ({ strsrch("abcabc", "bc", 1), 4, "strsrch from the end" }),
        ({ strsrch("abcabc", "bc", -1), 4, "any nonzero flag searches from the end" }),
        ({ strsrch("abc", 'c'), 2, "strsrch of a character code" }),
        ({ strsrch("abca", 'a', 1), 3, "a character from the end" }),
        ({ strsrch("abc", 'a' + 256), 0, "a character code by its low byte" }),
        ({ strsrch("abc", 0), -1, "the character 0 is no pattern" }),
        ({ strsrch("abc", 256), -1, "nor is a code whose low byte is 0" }),
        ({ strsrch("abc", ""), -1, "the empty pattern" }),
        ({ strsrch("abc", "", 1), -1, "the empty pattern from the end" }),
        ({ strsrch("abc", "abcd"), -1, "a pattern longer than the string" }),
        ({ strsrch("abc", "abcd", 1), -1, "the same from the end" }),
        ({ strsrch("abc", "abc", 1), 0, "from the end, a pattern as long as the string" }),
        ({ strsrch("aaaa", "aa", 1), 2, "from the end, the last place it fits" }),
        ({ strsrch("xyz", "yx"), -1, "no occurrence" }),
        ({ strsrch("xyz", "zx", 1), -1, "no occurrence from the end" }),
        ({ strsrch("", "a"), -1, "in the empty string" }),
        ({ strsrch("a.b.c", ".", 1), 3, "the last dot" }),
    }));
}

void replacing() {
    string text, copy;
    // Mixed, so that the string gets past the compiler's type check and the efun has to refuse it
    // at run time.
    mixed n = "two";

    // A fifth argument changes the meaning of the fourth. Alone, the fourth is a count of
    // occurrences from the left, with 0 for all; with a fifth, the two are the first and last
    // occurrence to replace, counted from 1. So 2 turns "aaaa" into "bbaa", but 2, 3 turns it into
    // "abba". Scanning goes on behind a match, which is why "aaa" holds "aa" once and keeps its
    // last letter.
    check(({
        ({ replace_string("abcabc", "b", "X"), "aXcaXc", "every occurrence" }),
        ({ replace_string("hello world", "o", ""), "hell wrld", "replaced by nothing" }),
        ({ replace_string("abc", "abc", ""), "", "the whole string by nothing" }),
        ({ replace_string("abcab", "ab", "Z"), "ZcZ", "a shorter replacement" }),
        ({ replace_string("abab", "ab", "xyz"), "xyzxyz", "a longer replacement" }),
        ({ replace_string("aaa", "aa", "xyz"), "xyza", "occurrences do not overlap" }),
        ({ replace_string("aaaa", "aa", "b"), "bb", "two occurrences side by side" }),
        ({ replace_string("xxabxxab", "ab", "-"), "xx-xx-", "a two-character pattern" }),
        ({ replace_string("the cat sat on the mat", "the", "a"), "a cat sat on a mat", "words" }),
        ({ replace_string("abcab", "ba", "QQ"), "abcab", "no occurrence" }),
        ({ replace_string("ab", "abc", "x"), "ab", "a pattern longer than the string" }),
        ({ replace_string("abc", "", "x"), "abc", "the empty pattern" }),
        ({ replace_string("aaaa", "a", "b", 2), "bbaa", "the first two occurrences" }),
        ({ replace_string("aaaa", "a", "bc", 3), "bcbcbca", "the first three, longer" }),
        ({ replace_string("aaaa", "a", "b", 0), "bbbb", "a fourth argument 0: all" }),
        ({ replace_string("aaaa", "a", "b", -1), "aaaa", "a negative count: none" }),
        ({ replace_string("aaaa", "a", "b", 2, 3), "abba", "occurrences two to three" }),
        ({ replace_string("aaaa", "a", "bc", 2, 3), "abcbca", "two to three, longer" }),
        ({ replace_string("aaaa", "a", "b", 3, 2), "aaaa", "the last before the first" }),
        ({ replace_string("aaaa", "a", "b", 2, 0), "abbb", "a last of 0 goes to the end" }),
        ({ replace_string("aaaa", "a", "b", 0, 0), "bbbb", "0 and 0: all" }),
        ({ replace_string("aaaa", "a", "b", 5, 9), "aaaa", "a range past the occurrences" }),
        ({ replace_string("abab", "ab", "x", 2, 2), "abx", "only the second" }),
    }));
    // The edit in place never reaches another holder of the string.
    text = "a-b" + "-c";
    copy = text;
    expect_eq(replace_string(copy, "-", "+"), "a+b+c", "a replacement in place");
    expect_eq(replace_string(copy, "-", ""), "abc", "a shrinking replacement in place");
    expect_eq(text, "a-b-c", "the other holder keeps its text");

    // The result must stay below the maximum string length (200000 here).
    text = repeat_string("a", 199997) + "b";
    expect_eq(sizeof(replace_string(text, "b", "bc")), 199999, "a result just below the limit");
    // The text had 199998 characters and the replacement added one. With 199999 characters the
    // same replacement would come to exactly 200000.
    text += "a";
    // The refusal is no error: the efun returns the undefined zero, so a caller has to test the
    // result.
    expect(undefinedp(replace_string(text, "b", "bc")), "a result that reaches the limit");
    expect_eq(sizeof(replace_string(text, "b", "")), 199998, "shrinking is never refused");

    // catch hands back the message with its leading asterisk and final newline, so both belong to
    // the expected text.
    expect_eq(catch(replace_string("a", "a", "b", n)),
              "*Bad argument 4 to replace_string()\nExpected: int Got: \"two\".\n",
              "a fourth argument that is not a number");
    expect_eq(catch(replace_string("a", "a", "b", 1, n)),
              "*Bad argument 5 to replace_string()\nExpected: int Got: \"two\".\n",
              "a fifth argument that is not a number");
}

void repeating() {
    // Only whole copies are made: 200000 / 3 allows 66666 copies, or 199998 characters. Twice
    // 1073741824 is 2^31, one more than a signed 32-bit int holds, so the cap must not rely on
    // that product. The limit is inclusive here, whereas replace_string refuses a result of
    // 200000.
    check(({
        ({ repeat_string("ab", 3), "ababab", "three copies" }),
        ({ repeat_string("ab", 1), "ab", "one copy" }),
        ({ repeat_string("ab", 0), "", "no copies" }),
        ({ repeat_string("ab", -5), "", "a negative count" }),
        ({ repeat_string("", 2147483647), "", "the empty string, however many times" }),
        ({ repeat_string("xyz", 5), "xyzxyzxyzxyzxyz", "an odd count" }),
        // Capped at the maximum string length, 200000 here.
        ({ sizeof(repeat_string("abc", 100000)), 199998, "whole copies up to the limit" }),
        ({ sizeof(repeat_string("x", 2147483647)), 200000, "the limit itself" }),
        ({ sizeof(repeat_string("ab", 1073741824)), 200000, "a count whose product wraps" }),
        ({ repeat_string("abc", 100000)[199995..], "abc", "the last copy is whole" }),
    }));
}

void bit_strings() {
    string s, copy;

    // Each character carries six bits as its code minus 32. Bit 7 is bit 1 of the second
    // character, since 7 = 6 + 1, so the first stays a blank and the second becomes 32 + 2 = 34,
    // the double quote.
    s = set_bit("", 7);
    expect_eq(s, " \"", "bit 7 of the empty string: a blank, then bit 1 set");
    // "!" is 32 + 1, bit 0 alone; "A" is 32 + 33, bits 0 and 5; "_" is 32 + 63, all six bits. Bit
    // 1200 falls in character 200, hence 201 characters. next_bit looks behind its start, except
    // that a start of 0 includes bit 0 itself.
    check(({
        ({ test_bit(s, 7), 1, "test_bit of the set bit" }),
        ({ test_bit(s, 6), 0, "test_bit of a clear bit" }),
        ({ test_bit(s, 100), 0, "test_bit beyond the string" }),
        ({ clear_bit("", 7), "", "clear_bit of the empty string" }),
        ({ clear_bit(s, 7), "  ", "clear_bit keeps the length" }),
        ({ clear_bit(s, 100), s, "clear_bit beyond the string" }),
        ({ set_bit("", 0), "!", "bit 0" }),
        ({ set_bit("!", 5), "A", "bits 0 and 5" }),
        ({ set_bit("A", 5), "A", "setting a set bit" }),
        ({ sizeof(set_bit("", 1200)), 201, "the largest bit" }),
        ({ test_bit("a", 0), 1, "test_bit reads any character" }),
        ({ next_bit("", 0), -1, "next_bit of the empty string" }),
        ({ next_bit("!", 0), 0, "next_bit from 0 reports bit 0" }),
        ({ next_bit("_", 5), -1, "next_bit from bit 5 of one character" }),
        ({ next_bit("_", 4), 5, "next_bit from bit 4 of one character" }),
    }));
    s = "";
    // Bits 0 and 5 are the two ends of character 0, 6 begins character 1, 13 lies in character 2
    // and 100 in character 16, with characters 3 to 15 clear in between.
    foreach (int b in ({ 0, 5, 6, 13, 100 }))
        s = set_bit(s, b);
    check(({
        ({ next_bit(s, 0), 0, "next_bit from 0" }),
        ({ next_bit(s, -3), 0, "next_bit from a negative start" }),
        ({ next_bit(s, 1), 5, "next_bit after bit 1" }),
        ({ next_bit(s, 5), 6, "next_bit after the last bit of a character" }),
        ({ next_bit(s, 6), 13, "next_bit over a whole clear character" }),
        ({ next_bit(s, 13), 100, "next_bit over many clear characters" }),
        ({ next_bit(s, 100), -1, "next_bit after the last set bit" }),
        ({ next_bit(s, 1000), -1, "next_bit beyond the string" }),
    }));
    // A change never reaches another holder of the same string.
    copy = s;
    // The new string is tested directly and dropped, so copy still has bit 0 set and bit 1 clear
    // for the next line.
    expect_eq(test_bit(set_bit(copy, 1), 1), 1, "set_bit of a held string");
    expect_eq(test_bit(clear_bit(copy, 0), 0), 0, "clear_bit of a held string");
    expect_eq(test_bit(s, 1) + test_bit(s, 0), 1, "the other holder keeps its bits");

    // Legal characters run from the blank, 32, to the underscore, 95; "a" is 97 and chr(31) lies
    // one below the blank. The number in those messages is the index of the character, so bit 6
    // names character 1. The text of clear_bit has a blank before its first colon and that of
    // set_bit has none.
    check(({
        ({ catch(set_bit("", 1201)), "*set_bit() bit requested: 1201 > maximum bits: 1200\n",
           "set_bit beyond the maximum" }),
        ({ catch(set_bit("", -1)), "*Bad argument 2 (negative) to set_bit().\n",
           "set_bit of a negative bit" }),
        ({ catch(clear_bit("", 1201)), "*clear_bit() bit requested : 1201 > maximum bits: 1200\n",
           "clear_bit beyond the maximum" }),
        ({ catch(clear_bit("", -1)), "*Bad argument 2 (negative) to clear_bit().\n",
           "clear_bit of a negative bit" }),
        ({ catch(test_bit("", -1)), "*Bad argument 2 (negative) to test_bit().\n",
           "test_bit of bit -1" }),
        ({ catch(test_bit("", -100)), "*Bad argument 2 (negative) to test_bit().\n",
           "test_bit of bit -100" }),
        ({ catch(set_bit("a", 0)), "*Illegal bit pattern in set_bit character 0\n",
           "set_bit in an illegal character" }),
        ({ catch(set_bit(" " + chr(31), 6)), "*Illegal bit pattern in set_bit character 1\n",
           "set_bit in a character below the blank" }),
        ({ catch(clear_bit(" a", 6)), "*Illegal bit pattern in clear_bit character 1\n",
           "clear_bit in an illegal character" }),
    }));
}

void checksums() {
    buffer b = allocate_buffer(3);
    mixed n = 5;

    b[0] = 'a';
    b[1] = 'b';
    b[2] = 'c';
    // The efun leaves out the final inversion of the usual CRC-32, so empty input keeps the
    // starting value, all ones, which reads as -1. For the byte 0xff the table index is 0xff ^
    // 0xff = 0, whose entry is 0, which leaves the start value shifted right by eight bits:
    // 0x00ffffff, or 16777215.
    check(({
        ({ crc32(""), -1, "crc32 of the empty string" }),
        ({ crc32("abc"), -891568579, "crc32 of abc" }),
        ({ crc32(b), -891568579, "crc32 of a buffer of the same bytes" }),
        ({ crc32("123456789"), 873187033, "crc32 of the digits: the complement of 0xCBF43926" }),
        ({ crc32(allocate_buffer(0)), -1, "crc32 of the empty buffer" }),
        ({ crc32(chr(0xff)), 16777215, "crc32 of a byte above 127" }),
    }));
    expect_eq(catch(crc32(n)), "*Bad argument 1 to crc32()\nExpected: string or buffer Got: 5.\n",
              "crc32 of a number");
}

// The families share no variables, so their order is free.
void run() {
    case_changes();
    comparisons();
    searching();
    replacing();
    repeating();
    bit_strings();
    checksums();
}
