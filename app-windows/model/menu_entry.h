#pragma once
// One entry of a native popup menu.

#include <optional>
#include <string>

namespace pemrow {

// An entry without an id is a separator; the label is shown unchanged.
struct MenuEntry {
  std::optional<std::string> id;
  std::string label;
  bool enabled = true;

  static MenuEntry separator() { return MenuEntry{}; }
  bool operator==(const MenuEntry&) const = default;
};

}  // namespace pemrow
