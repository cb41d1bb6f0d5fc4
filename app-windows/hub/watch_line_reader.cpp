/*
 * Works on one buffer that feed() fills: next() cuts complete lines off its front until none is
 * left, and finish() then hands over the unterminated rest. Both pass their line through the same
 * ending and encoding check.
 */
#include "app-windows/hub/watch_line_reader.h"

#include <simdjson.h>

namespace pemrow {

bool valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

namespace {
Result<std::optional<std::string>> checked(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!valid_utf8(line)) return fail("the control stream sent a line that is not UTF-8");
  return std::optional<std::string>(std::move(line));
}
}  // namespace

Result<std::optional<std::string>> WatchLineReader::next() {
  // Searching resumes where the last call stopped, so a long line arriving in many chunks is not
  // rescanned from its start.
  size_t lf = pending_.find('\n', scanned_);
  if (lf == std::string::npos) {
    if (pending_.size() > max_line) return fail("the control stream sent a line longer than 1 MiB");
    scanned_ = pending_.size();
    return std::optional<std::string>();
  }
  if (lf > max_line) return fail("the control stream sent a line longer than 1 MiB");
  std::string line = pending_.substr(0, lf);
  pending_.erase(0, lf + 1);
  scanned_ = 0;
  return checked(std::move(line));
}

Result<std::optional<std::string>> WatchLineReader::finish() {
  if (pending_.empty()) return std::optional<std::string>();
  std::string line = std::move(pending_);
  pending_.clear();
  scanned_ = 0;
  return checked(std::move(line));
}

}  // namespace pemrow
