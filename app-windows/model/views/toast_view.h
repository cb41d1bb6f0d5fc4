#pragma once
// A toast's payload. Unlike the view parts, its members are written in declaration order.

#include <string>

#include "core/json/json.h"

namespace pemrow {

struct ToastVM {
  std::string text;
  bool error = false;
};

constexpr auto describe(json::Tag<ToastVM>) {
  using namespace json;
  return record<ToastVM>("ToastVM",
                              defaulted("text", &ToastVM::text),
                              defaulted("error", &ToastVM::error));
}

}  // namespace pemrow
