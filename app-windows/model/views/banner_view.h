#pragma once
// A banner over the main window or the panel: a message, its severity and one action.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <optional>
#include <string>

#include "app-windows/model/records/view_enums.h"
#include "core/json/json.h"

namespace pemrow {

struct BannerActionVM {
  std::string title;
  std::string action;
};

constexpr auto describe(json::Tag<BannerActionVM>) {
  using namespace json;
  return record<BannerActionVM>("BannerActionVM",
                              defaulted("action", &BannerActionVM::action),
                              defaulted("title", &BannerActionVM::title));
}

struct BannerVM {
  std::string text;
  Severity severity = Severity::error;
  std::optional<BannerActionVM> action;
};

constexpr auto describe(json::Tag<BannerVM>) {
  using namespace json;
  return record<BannerVM>("BannerVM",
                              defaulted("action", &BannerVM::action),
                              defaulted("severity", &BannerVM::severity),
                              defaulted("text", &BannerVM::text));
}

}  // namespace pemrow
