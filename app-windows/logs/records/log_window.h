#pragma once
// The rows a log view shows, as the page reports them with `logs_view`. Every member is required.

#include <cstdint>

#include "core/json/json.h"

namespace pemrow::logs {

struct Window {
  bool follow = false;      // the newest rows
  std::uint64_t from = 0;   // the first row the page shows
  std::uint64_t count = 0;  // how many rows it shows
};
constexpr auto describe(json::Tag<Window>) {
  using namespace json;
  return record<Window>("Window", required("follow", &Window::follow), required("from", &Window::from),
                        required("count", &Window::count));
}

}  // namespace pemrow::logs
