#pragma once
// The samples of a usage chart, as the inspector's charts and the panel's tiles draw them.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <optional>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct Ring {
  std::vector<std::optional<double>> samples;
  double scale_max = 0;
};

constexpr auto describe(json::Tag<Ring>) {
  using namespace json;
  return record<Ring>("Ring",
                              defaulted("samples", &Ring::samples),
                              defaulted("scale_max", &Ring::scale_max));
}

}  // namespace pemrow
