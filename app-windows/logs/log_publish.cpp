// The log view as the page draws it: at most 400 rows of the window the page reported, every text
// translated, sent only when its JSON text changed.
#include <algorithm>
#include <ctime>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/logs/logs.h"
#include "core/json/json.h"

namespace pemrow::logs {

namespace {

constexpr std::uint64_t max_rows = 400;

// Sets the help text last, from the error when there is one and otherwise from the status text
// itself: "Reconnecting" can thus carry the engine's message as its help.
LogStatusVM finish(LogStatusVM status, const LogView& v) {
  status.help = v.error ? *v.error : status.text;
  return status;
}

// Connecting, following and retrying break out of the switch and can still be overridden by the
// failing text below; the other states return at once, so an old failure can't cover them.
LogStatusVM status_of(const LogView& v) {
  using i18n::translate;
  const bool error = v.error.has_value();
  auto plain = [](const char* key, StateRole role) { return LogStatusVM{translate(key), role, {}}; };
  LogStatusVM out;
  // The error must be present too, because the failing text dereferences it.
  const bool failing = error && v.failing;
  switch (v.state) {
    case StreamState::connecting:
      out = plain("common.connecting", StateRole::partial);
      break;
    case StreamState::following:
      out = error ? plain("common.reconnecting", StateRole::partial) : plain("logs.logsTab.following", StateRole::running);
      break;
    case StreamState::retrying:
      out = plain("logs.logsTab.waitingForTheEngine", StateRole::partial);
      break;
    case StreamState::closed:
      return finish(plain("logs.logsTab.waitingForTheEngine", StateRole::partial), v);
    case StreamState::stopped:
      return finish(plain("logs.logsTab.containerStoppedResumesWhenItStarts", StateRole::stopped), v);
    case StreamState::logging_disabled:
      return finish(plain("logs.logsTab.loggingDisabled", StateRole::stopped), v);
    case StreamState::removed:
      return finish(plain("logs.logsTab.containerRemoved", StateRole::stopped), v);
  }
  if (failing) out = {i18n::translate_with_args("logs.logsTab.couldnTReadLogs", {*v.error}), StateRole::unhealthy, {}};
  return finish(std::move(out), v);
}

}  // namespace

// Expects `lock` to be held, as `publish` does, since it reads the view and also updates its
// `widest`. Gives nothing while the log is closed or has no view.
std::optional<LogsViewVM> Logs::build_locked(const std::tm& now) {
  if (!open || !view) return std::nullopt;
  LogView& v = *view;
  // One style, chosen from the oldest kept line, serves all rows, so the stamp column has a single
  // width.
  const int style = v.lines.empty() ? 0 : day_relation(v.lines.front().ts, now);
  const std::uint64_t V = v.visible_count(), B = v.base();
  const std::uint64_t count = std::min<std::uint64_t>(window.count, max_rows);
  // `tail` is the first position of the last full window, or 0 when all visible lines fit.
  // `window.from` counts from before any removal, so the removed lines are subtracted, with a
  // guard against unsigned wrap-around. With 1000 lines, none removed, and a window of 80 from
  // 990, `tail` is 920 and rows 920 to 999 are shown, not a short page of ten.
  const std::uint64_t tail = V > count ? V - count : 0;
  const std::uint64_t first = window.follow ? tail : std::min(tail, window.from > B ? window.from - B : 0);
  const std::uint64_t end = std::min(V, first + count);

  LogsViewVM vm;
  vm.id = v.id;
  vm.generation = generation;
  for (std::uint64_t j = first; j < end; ++j) {
    const LogLine& line = v.visible_line(j);
    // The row number includes the removed lines, so a line keeps its number as older ones drop
    // out.
    LogLineVM row{B + j, format_log_stamp(line.ts, style, months), clean_log_text(v.text_of(line)), line.stream == 2};
    // Measured on the cleaned text, of built rows only, and never lowered here: scrolling past a
    // long line doesn't narrow the view again.
    v.widest = std::max(v.widest, char_count(row.text));
    vm.rows.push_back(std::move(row));
  }
  if (v.state == StreamState::logging_disabled) {
    vm.state = LogStateVM{i18n::translate("logs.logsTab.loggingDisabled"),
                          i18n::translate("logs.logsTab.thisContainerWasCreatedWithLogDriverNoneSo")};
  } else if (v.state == StreamState::removed) {
    vm.state = LogStateVM{i18n::translate("logs.logsTab.containerRemoved"), v.error};
  }
  if (v.lines.empty() && v.state != StreamState::connecting) {
    vm.empty = i18n::translate(v.state == StreamState::stopped ? "logs.logsTab.noOutput" : "logs.logsTab.noOutputYet");
  }
  vm.status = status_of(v);
  // Counts all kept lines, whereas `total` below counts the visible ones.
  vm.count = i18n::translate_with_args(v.lines.size() >= max_lines ? "logs.keptLineCount" : "logs.lineCount",
                                       {static_cast<std::int64_t>(v.lines.size())});
  vm.stampChars = stamp_chars(style, months);
  vm.total = V;
  vm.removed = B;
  vm.widest = v.widest;
  vm.showStamps = show_stamps;
  vm.stream = v.filter.stream;
  vm.search = search;
  return vm;
}

// The lock is held through the emit, so events leave in the order their texts were built.
void Logs::publish() {
  std::lock_guard guard(lock);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Local time decides which day a stamp belongs to, so passing midnight can change the text
  // without a new line.
  localtime_r(&now, &local);
  auto vm = build_locked(local);
  if (!vm) return;
  std::string text = json::write_compact(*vm);
  if (last_sent && *last_sent == text) return;
  if (emit_) emit_("logs", text);
  last_sent = std::move(text);
}

}  // namespace pemrow::logs
