/*
 * Defines plain records and, beside each, a `describe` overload that gives the JSON layer the
 * member names and says which may be missing. `LogsViewVM` is the outer record and holds the
 * status, the optional state and the rows. The member lists are written by hand, so a new member
 * has to be added both to its struct and to its `describe`.
 */
#pragma once
// The log view as the logs tab draws it (the `logs` event), every text translated, and the stream
// filter the page sends with `logs_query`. Written with members in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "core/json/json.h"

namespace pemrow::logs {

// The JSON words follow the enumerators by position, so `only_stderr` travels as `stderr`; a
// change to one list needs the same change in the other.
enum class StreamFilter { all, only_stdout, only_stderr };
constexpr auto describe(json::Tag<StreamFilter>) {
  return json::enumeration<StreamFilter>("all", "stdout", "stderr");
}

// `role` starts as `partial`, which stands until the code that fills the record sets another.
struct LogStatusVM {
  std::string text;
  StateRole role = StateRole::partial;
  std::string help;
};
constexpr auto describe(json::Tag<LogStatusVM>) {
  using namespace json;
  return record<LogStatusVM>("LogStatusVM", required("text", &LogStatusVM::text), required("role", &LogStatusVM::role),
                             required("help", &LogStatusVM::help));
}

// `title` is required and `body` optional, so a state can consist of a title alone.
struct LogStateVM {
  std::string title;
  std::optional<std::string> body;
};
constexpr auto describe(json::Tag<LogStateVM>) {
  using namespace json;
  return record<LogStateVM>("LogStateVM", required("title", &LogStateVM::title), optional("body", &LogStateVM::body));
}

struct LogLineVM {
  std::uint64_t n = 0;
  std::string stamp;
  std::string text;
  bool err = false;
};
constexpr auto describe(json::Tag<LogLineVM>) {
  using namespace json;
  return record<LogLineVM>("LogLineVM", required("n", &LogLineVM::n), required("stamp", &LogLineVM::stamp),
                           required("text", &LogLineVM::text), required("err", &LogLineVM::err));
}

// `empty` and `state` are the members that may be absent; the others are required, even those with
// a default here. The camel-case members are spelled as their JSON names.
struct LogsViewVM {
  std::string id;
  std::uint64_t generation = 0;
  LogStatusVM status;
  std::string count;
  std::optional<std::string> empty;
  std::optional<LogStateVM> state;
  std::uint64_t total = 0;
  std::uint64_t removed = 0;
  std::vector<LogLineVM> rows;
  std::uint64_t stampChars = 0;
  std::uint64_t widest = 0;
  bool showStamps = true;
  StreamFilter stream = StreamFilter::all;
  std::string search;
};
constexpr auto describe(json::Tag<LogsViewVM>) {
  using namespace json;
  return record<LogsViewVM>(
      "LogsViewVM", required("id", &LogsViewVM::id), required("generation", &LogsViewVM::generation),
      required("status", &LogsViewVM::status), required("count", &LogsViewVM::count),
      optional("empty", &LogsViewVM::empty), optional("state", &LogsViewVM::state),
      required("total", &LogsViewVM::total), required("removed", &LogsViewVM::removed),
      required("rows", &LogsViewVM::rows), required("stampChars", &LogsViewVM::stampChars),
      required("widest", &LogsViewVM::widest), required("showStamps", &LogsViewVM::showStamps),
      required("stream", &LogsViewVM::stream), required("search", &LogsViewVM::search));
}

}  // namespace pemrow::logs
