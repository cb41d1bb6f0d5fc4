#pragma once
// The view of one container's log: its recent lines in a ring of large text blocks, what a resumed
// stream must not show twice, the stream's state and the filter with its matching lines.
//
// Lines are numbered absolutely from the first line the view ever held; `removed` is the number of
// the oldest line still held. With a filter, `matches` lists the numbers of the matching lines and
// the page sees only those ("visible numbering": V rows, the first numbered B).

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app-windows/logs/log_frames.h"
#include "app-windows/logs/records/logs_view.h"

namespace pemrow::logs {

inline constexpr std::size_t max_lines = 200000;
inline constexpr std::size_t max_blocks = 32;
inline constexpr std::size_t block_size = 1 << 20;
// How many older lines the resume walk passes over before it stops (stderr and stdout interleave,
// and a line without a stamp takes the greatest one seen, so stamps are not strictly ordered).
inline constexpr std::size_t resume_walk_slack = 65;

enum class StreamState : std::uint8_t { connecting, following, retrying, closed, stopped, logging_disabled, removed };

struct LogLine {
  std::int64_t ts = 0;
  std::uint32_t block = 0;  // absolute block number
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  std::uint8_t stream = 1;
};

struct LogFilter {
  std::string needle;  // lower case
  StreamFilter stream = StreamFilter::all;
  std::optional<std::deque<std::uint64_t>> matches;
  std::uint64_t matches_removed = 0;
};

class LogView {
 public:
  explicit LogView(std::string id) : id(std::move(id)) {}

  // Adds one read's lines; true when the ring changed (lines taken or evicted).
  bool append_batch(const LineBatch& batch);
  // Decides `since` and the lines a resumed stream will send again.
  void prepare_resume();
  // Empties the view of a container that no longer exists.
  void clear_removed(std::string text);
  // Sets the filter; true when the needle or the stream changed.
  bool set_filter(std::string_view search, StreamFilter stream);

  bool line_matches(std::uint64_t n) const;
  std::string_view text_of(const LogLine& line) const;

  // Visible numbering.
  std::uint64_t visible_count() const { return filter.matches ? filter.matches->size() : lines.size(); }
  std::uint64_t base() const { return filter.matches ? filter.matches_removed : removed; }
  const LogLine& visible_line(std::uint64_t j) const {
    return filter.matches ? lines[(*filter.matches)[j] - removed] : lines[j];
  }

  // The logs request of the stream task (container id percent-encoded).
  std::string logs_path() const;

  std::string id;
  std::deque<std::string> blocks;
  std::uint32_t blocks_removed = 0;
  std::deque<LogLine> lines;
  std::uint64_t removed = 0;
  std::optional<std::int64_t> last_ts;
  std::array<std::optional<std::int64_t>, 2> pending;
  std::optional<std::int64_t> since;
  // Lines held at or after `since`, counted by stamp and stream: a resumed stream sends them again
  // first, in the order it sent them before, and exactly that many are skipped. (Engines that stamp
  // whole seconds give many lines one stamp; counting tells a repeat from a new line of the same
  // second, where a set of stamps would drop both.)
  std::unordered_map<std::int64_t, std::array<std::uint32_t, 2>> seen;
  std::int64_t boundary = std::numeric_limits<std::int64_t>::min();
  LogFilter filter;
  std::optional<std::string> error;
  std::uint64_t widest = 0;
  bool failing = false;
  bool received = false;
  bool dirty = false;
  StreamState state = StreamState::connecting;

 private:
  std::string spare_block;  // empty, or the last block dropped, cleared, its storage kept
  void drop_front_line();
  void drop_front_block();
  void store(std::string_view text, const BatchLine& line);
};

// The needle of a search: the text in lower case by the full Unicode rules.
std::string lower_needle(std::string_view search);

}  // namespace pemrow::logs
