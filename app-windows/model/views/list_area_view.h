#pragma once
// What the list area shows in place of the list while the engine is not ready.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct ListAreaVM {
  std::string kind;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
};

constexpr auto describe(json::Tag<ListAreaVM>) {
  using namespace json;
  return record<ListAreaVM>("ListAreaVM",
                              defaulted("actions", &ListAreaVM::actions),
                              defaulted("body", &ListAreaVM::body),
                              defaulted("kind", &ListAreaVM::kind),
                              defaulted("title", &ListAreaVM::title));
}

}  // namespace pemrow
