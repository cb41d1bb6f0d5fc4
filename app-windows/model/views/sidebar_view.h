#pragma once
// The sidebar's counts of containers, images, volumes and networks; none where not known yet.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <cstdint>
#include <optional>

#include "core/json/json.h"

namespace pemrow {

struct SidebarVM {
  std::optional<uint64_t> containers, images, volumes, networks;
};

constexpr auto describe(json::Tag<SidebarVM>) {
  using namespace json;
  return record<SidebarVM>("SidebarVM",
                              defaulted("containers", &SidebarVM::containers),
                              defaulted("images", &SidebarVM::images),
                              defaulted("networks", &SidebarVM::networks),
                              defaulted("volumes", &SidebarVM::volumes));
}

}  // namespace pemrow
