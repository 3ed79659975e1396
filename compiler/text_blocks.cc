// Text blocks: "@" and a terminator word make one string literal of the
// lines up to the terminator, "@@" an array literal of them.
#include <string>
#include <vector>

#include "compiler/lex.h"
#include "compiler/pp_internal.h"
#include "compiler/preprocessor.h"
#include "compiler/scratchpad.h"
#include "compiler/compile_errors.h"
#include "grammar.tab.h"

namespace {

// Reads a block of source lines at the lexer's cursor `outp` and turns it back into ordinary
// literal syntax. Lines are gathered raw up to the terminator, then quotes and backslashes are
// escaped so that the block's text stays literal. A string block is returned at once as one quoted
// L_STRING, while an array block is pushed back with `add_input` for the lexer to read after
// L_ARRAY_OPEN. Failures while reading return -1.
void escape_into(std::string &out, const std::string &s) {
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

constexpr size_t MAX_BLOCK_TEXT = 2 * 4095;

} // namespace

int read_text_block(bool array_block) {
    std::string term;
    while (is_ident_char(*outp))
        term += static_cast<char>(*outp++);
    if (term.empty()) {
        lexerror("Illegal terminator");
        return -1;
    }
    while (is_blank(*outp))
        outp++;
    // The newline is optional: text after the terminator word on the same line becomes the block's
    // first line.
    if (*outp == '\n') {
        outp++;
        count_newline();
    }
    std::vector<std::string> lines;
    for (;;) {
        size_t k = 0;
        while (k < term.size() && outp[k] == static_cast<unsigned char>(term[k]))
            k++;
        // The terminator counts only at the start of a line and as a whole word. With END, the
        // line "ENDING" is text, while "END;" closes the block and leaves ";" to be lexed.
        if (k == term.size() && !is_ident_char(outp[k])) {
            outp += k;
            break;
        }
        std::string text;
        while (*outp != '\n') {
            if (*outp == END_OF_BUFFER) {
                lexerror(array_block ? "End of file in array block" : "End of file in text block");
                return -1;
            }
            text += static_cast<char>(*outp++);
        }
        outp++;
        count_newline();
        if (lex_fatal) return -1;
        lines.push_back(std::move(text));
    }

    if (!array_block) {
        std::string lit = "\"";
        for (const auto &l : lines) {
            size_t mark = lit.size();
            escape_into(lit, l);
            lit += "\\n";
            // The limit applies to escaped text, so a quote counts twice. Cutting back to `mark`
            // drops the whole line and never splits an escape pair.
            if (lit.size() - 1 > MAX_BLOCK_TEXT) {
                lit.resize(mark);
                yyerror("Text block exceeded maximum length");
                break;
            }
        }
        lit += '"';
        yylval.string = scratch_copy_string(lit.c_str());
        return L_STRING;
    }
    std::string elems;
    for (const auto &l : lines) {
        size_t mark = elems.size();
        if (!elems.empty()) elems += ',';
        elems += '"';
        escape_into(elems, l);
        elems += '"';
        if (elems.size() > MAX_BLOCK_TEXT) {
            elems.resize(mark);
            yyerror("Array block exceeded maximum length");
            break;
        }
    }
    elems += "})";
    add_input(elems.data(), elems.size());
    return L_ARRAY_OPEN;
}
