// The words parse_command understands by itself: numbers written as digits,
// as the word for "all", as English number words (cardinals and ordinals up
// to 99) and the plurals it makes of nouns that declare none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The number a command word stands for: digits (what follows them is
// ignored; a negative number is none), the all-word (allword, when not null)
// as 0, "one" to "ninetynine" as 1 to 99 (the empty word as 0), "first" to
// "ninetyninth" as -1 to -99. False when the word is no number.
bool parse_number_word(std::string_view word, const char *allword, size_t allword_len,
                       int32_t *number);

// The plural of a noun: of each word before an "of" when the noun has one,
// else of its last word.
std::string parse_to_plural(std::string_view noun);
// The plural of one word.
std::string parse_one_plural(std::string_view word);
