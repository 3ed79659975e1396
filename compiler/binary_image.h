// The file form of a saved program: writing a program into it, a reader
// that takes its fields one at a time without ever reading past the end,
// and the string-switch keys, which the file holds as string indices.
//
// The fields, all integers little-endian:
//   1 "MUDB"; 2 i32 driver identity; 3 i32 configuration identity;
//   4 u16 n + n bytes: the included files, each name followed by a 0 byte;
//   5 u16 n + n bytes: the program's name;
//   6 i32 n + n bytes: the program block, its pointers into itself turned
//     into offsets, its pointers to strings and other blocks cleared, the
//     key of each string-switch row the i64 index of its program string
//     (-1 for a case 0);
//   7 for each inherit, u16 n + the inherited program's name;
//   8 each program string, 9 each own variable's name, 10 each own
//     function's name: u16 n + n bytes;
//   11 u16 n + the line-number block as it is (n = 0: no line numbers);
//   12 u16 n + n/2 u16 code offsets of the string-switch instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compile_state.h"
#include "compiler/program.h"

constexpr char BINARY_MAGIC[4] = {'M', 'U', 'D', 'B'};
// Fields kept in 16 bits: the block, the include list and every name and
// string of a saved program fit this.
constexpr size_t BINARY_MAX_FIELD = 0xFFFF;

// The saved form of prog, compiled with the include list and the offsets
// of its string switches; false when it cannot be saved, with the message
// to log in *why (null for a block or include list beyond 16 bits, which is
// not logged).
bool program_image(const program_t *prog, int32_t driver_identity, int32_t config_identity,
                   const mem_block_t &includes, const mem_block_t &switch_patches,
                   std::string *image, const char **why);

// Reads the fields of a saved program in order. Each read that would pass
// the end of the data fails, and so does every read after it.
class image_reader {
  public:
    image_reader(const unsigned char *data, size_t size) : at_(data), end_(data + size) {}
    bool bytes(size_t n, const unsigned char **out);
    bool u16(uint16_t *v);
    bool i32(int32_t *v);
    // A u16 count and that many bytes.
    bool counted(std::string_view *text);
    size_t left() const { return size_t(end_ - at_); }

  private:
    const unsigned char *at_, *end_;
};

// The string-switch tables of a program read back, at the code offsets
// listed (each the offset of an F_SWITCH opcode): each key, a string index
// or -1, becomes the address of that string of prog (0 for -1), and the
// rows are sorted by key again. False when a key names no string of prog.
bool patch_in(program_t *prog, const uint16_t *offsets, size_t count);
