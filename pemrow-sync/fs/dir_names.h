#pragma once
// The names in an open folder, read with getdents64 itself. The C library's folder streams first
// look the descriptor over (its status and two of its flags) on every open: three calls a folder,
// as many as the listing of a new, empty one costs, and the agent lists every folder it makes.

#include <string>
#include <vector>

namespace pemrow::sync {

// Every name in the folder open at `fd` but "." and "..", in the order the file system gives them.
// A failure to read on ends the listing there, as a folder stream's does.
std::vector<std::string> names_in(int fd);

}  // namespace pemrow::sync
