// File operations behind the file efuns. Each one passes its paths through
// check_valid_path with the current object; refusals and failures are
// results, and the errors they raise close their files first.
#pragma once

#include <cstddef>
#include <string>

#include "values/svalue.h"

struct outbuffer_t;

// The listing of path (flags -1: ({ name, size, time }) per entry, a
// directory's size -2), or the one entry it names; null when refused or the
// directory cannot be read.
array_t *get_dir(const char *path, int flags);
// 1 when the file was removed.
int remove_file(const char *path);
// Appends len bytes (flags bit 1: overwrites); 0 when refused or the text
// could not be written. An open failure raises "Wrong permissions ...".
int write_file(const char *file, const char *str, size_t len, int flags);
// A new malloced string of `lines` lines from line `start`, or null.
char *read_file(const char *file, int start, int lines);
// The bytes of file from start (negative: from the end) into out, len of
// them (0: the whole file); false when nothing is read. More than "maximum
// byte transfer" bytes raises an error.
bool read_bytes(const char *file, int start, int len, std::string *out);
// Writes len bytes at start (negative: from the end); 1 when anything was
// written.
int write_bytes(const char *file, int start, const char *data, int len);
// Size in bytes; -2 for a directory, -1 when missing or refused.
int file_size(const char *file);
// rename (link false) or link (link true): 0 on success, 1 on failure.
int do_rename(const char *from, const char *to, bool link);
// 1 on success; -1 source refused or unreadable, -2 target refused or not
// made, -3 a read or write error.
int copy_file(const char *from, const char *to);
// The table of open descriptors 0..63.
void dump_file_descriptors(outbuffer_t *out);

// Glob match of get_dir: "?" one character, "*" any run ("\\" quotes the
// next pattern character). An inner "*" never matches at the very end of the
// name, so "a**" does not match "a". Linear in the lengths: no pattern can
// make it backtrack.
int match_string(const char *pattern, const char *name);

// The text of a symbolic link created at link_path that leads to target,
// both mudlib paths (checked): relative to the link's own directory.
std::string symlink_text(const std::string &target, const std::string &link_path);
