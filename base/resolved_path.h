// Where a path leads once symbolic links are followed, also for a path whose
// last parts do not exist yet: what a check must judge before a file is made.
#pragma once

#include <string>

// The absolute, link-free form of path (relative to the working directory):
// realpath of its longest leading part that exists, the parts after it
// appended. Empty when not even the working directory can be resolved.
std::string resolved_path(const char *path);

// Whether the resolved place lies inside the resolved directory dir, or is
// dir itself (whole components: "/a/bc" is not inside "/a/b").
bool place_within(const std::string &place, const std::string &dir);
