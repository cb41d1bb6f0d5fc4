#pragma once
// A published port as a chip: on a container row, an inspector card and a panel row.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <optional>
#include <string>

#include "core/json/json.h"

namespace pemrow {

struct PortChipVM {
  std::string port;
  std::optional<std::string> bind;
  bool remote = false;
};

constexpr auto describe(json::Tag<PortChipVM>) {
  using namespace json;
  return record<PortChipVM>("PortChipVM",
                              defaulted("bind", &PortChipVM::bind),
                              defaulted("port", &PortChipVM::port),
                              defaulted("remote", &PortChipVM::remote));
}

}  // namespace pemrow
