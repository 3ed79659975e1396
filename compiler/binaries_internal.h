// What the saving and the loading of saved programs share: the place of a
// saved program and the order of modification times.
#pragma once

#include <ctime>
#include <string>

// path with runs of "/" collapsed and no leading "/": relative to the mudlib.
std::string mudlib_relative(const std::string &path);
// The saved program of the source file name ("std/room.c"): the save
// binaries directory, "/", the name with its last character made "b".
std::string binary_path(const char *name);
// Whether a is not earlier than b.
bool not_earlier(const timespec &a, const timespec &b);
