#pragma once
// What a child the program starts finds in its environment: the program's own, without the
// variables the program set for itself alone. Such a variable is a request to a library the program
// loads; a program started from it (a browser opening a link, a file's application, an installer)
// must not inherit it.

#include <string>
#include <utility>
#include <vector>

namespace pemrow::platform {

// Marks a variable the program set in its own environment for itself alone. Called where the
// program sets it; a variable the user set is never marked, so children keep it.
void keep_from_children(std::string name);

// The variables so marked.
std::vector<std::string> kept_from_children();

// An environment for a child: ours without the kept variables, with `set` added or replacing.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& set = {});
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // "NAME=value" entries ending in a null pointer, as posix_spawn and g_spawn_async take them.
  char** entries() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace pemrow::platform
