/*
 * Keeps the newest log lines in text blocks and decides which lines of a resumed stream are
 * repeats. append_batch skips the repeats, passes the rest to store, which evicts from the front
 * when a limit is reached, and then brings the filter's matches up to date. When a connection
 * ends, prepare_resume works out the restart stamp and counts the lines to skip; logs_path puts
 * that stamp in the next request. Line and block numbers are absolute, so eviction leaves stored
 * numbers valid as long as the removed counters are subtracted.
 */
#include "app-windows/logs/log_view.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text/percent_encode.h"

namespace pemrow::logs {

std::string lower_needle(std::string_view search) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(search.data(), static_cast<int32_t>(search.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // example, would lower "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The result points into the block's storage, so it must not be kept across a call that can drop
// blocks.
std::string_view LogView::text_of(const LogLine& line) const {
  return std::string_view(blocks[line.block - blocks_removed]).substr(line.offset, line.len);
}

void LogView::drop_front_line() {
  lines.pop_front();
  removed += 1;
}

// A block that leaves the front is kept for the next one at the back: a fresh megabyte would be
// faulted in page by page, which costs more than filling it.
void LogView::drop_front_block() {
  spare_block = std::move(blocks.front());
  spare_block.clear();
  blocks.pop_front();
  blocks_removed += 1;
}

void LogView::store(std::string_view text, const BatchLine& line) {
  // At the line limit one line makes room for the new one, and front blocks that no held line uses
  // any more go with it.
  if (lines.size() >= max_lines) {
    drop_front_line();
    while (blocks.size() > 1 && lines.front().block != blocks_removed) drop_front_block();
  }
  if (blocks.empty() || blocks.back().size() + text.size() > block_size) {
    if (blocks.size() == max_blocks) {
      while (!lines.empty() && lines.front().block == blocks_removed) drop_front_line();
      // The block's lines had to go first: afterwards their block number would lie below
      // blocks_removed and text_of would index outside the deque.
      drop_front_block();
    }
    blocks.push_back(std::move(spare_block));
    spare_block = std::string();
    blocks.back().reserve(block_size);
  }
  std::string& block = blocks.back();
  // The offset is the block's size before the text is appended, so the line has to be recorded
  // first.
  lines.push_back(LogLine{line.ts, static_cast<std::uint32_t>(blocks_removed + blocks.size() - 1),
                          static_cast<std::uint32_t>(block.size()), static_cast<std::uint32_t>(text.size()), line.stream});
  block.append(text);
  last_ts = last_ts ? std::max(*last_ts, line.ts) : line.ts;
}

bool LogView::append_batch(const LineBatch& batch) {
  received = true;
  dirty = true;
  pending = batch.pending;
  if (batch.lines.empty()) return false;
  const std::uint64_t removed_before = removed;
  const std::optional<std::int64_t> since_at_start = since;
  const std::int64_t boundary_at_start = boundary;
  std::uint64_t taken = 0;
  for (const BatchLine& line : batch.lines) {
    if (since_at_start && line.ts < *since_at_start) continue;
    if (!seen.empty()) {
      auto it = seen.find(line.ts);
      const std::size_t s = line.stream == 2 ? 1 : 0;
      if (it != seen.end() && it->second[s] > 0) {
        // Each repeat uses up one count. Entries with both counts at zero are erased, so that seen
        // becomes empty and later lines skip the lookup.
        if (--it->second[s] == 0 && it->second[1 - s] == 0) seen.erase(it);
        continue;
      }
      // A stamp beyond the greatest one counted means the repeats are over; counts still left
      // belong to lines that were not sent again.
      if (line.ts > boundary_at_start) seen.clear();
    }
    store(std::string_view(batch.text).substr(line.offset, line.len), line);
    taken += 1;
  }
  if (taken == 0 && removed == removed_before) return false;
  if (filter.matches) {
    auto& matches = *filter.matches;
    // Evicted lines leave the match list too, and counting them moves base() on, so visible
    // numbers stay stable.
    while (!matches.empty() && matches.front() < removed) {
      matches.pop_front();
      filter.matches_removed += 1;
    }
    // A batch can hold more lines than the ring: of 200,005 taken, only the 200,000 still held may
    // be tested.
    const std::uint64_t t = std::min<std::uint64_t>(taken, lines.size());
    for (std::uint64_t n = removed + lines.size() - t; n < removed + lines.size(); ++n)
      if (line_matches(n)) matches.push_back(n);
  }
  return true;
}

void LogView::prepare_resume() {
  std::optional<std::int64_t> from;
  // With an unfinished line on both streams the older stamp wins, so that neither line is lost.
  for (const auto& p : pending)
    if (p) from = from ? std::min(*from, *p) : *p;
  pending = {};
  // Without an unfinished line the stream resumes at the newest stamp held, not after it: an
  // engine that stamps whole seconds may still have lines of that second to send.
  if (!from) from = last_ts;
  since = from;
  seen.clear();
  boundary = std::numeric_limits<std::int64_t>::min();
  if (!from) return;
  std::size_t passed = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->ts < *from) {
      // Older lines are counted over the whole walk, not in a row: 65 are passed over and the 66th
      // ends it.
      if (passed++ == resume_walk_slack) break;
      continue;
    }
    seen[it->ts][it->stream == 2 ? 1 : 0] += 1;
    boundary = std::max(boundary, it->ts);
  }
}

void LogView::clear_removed(std::string text) {
  blocks.clear();
  spare_block = std::string();
  lines.clear();
  removed = 0;
  blocks_removed = 0;
  filter.matches_removed = 0;
  last_ts.reset();
  if (!filter.needle.empty() || filter.stream != StreamFilter::all) {
    // An active filter keeps a list, now empty, so the view still counts as filtered.
    filter.matches.emplace();
  } else {
    filter.matches.reset();
  }
  error = std::move(text);
  state = StreamState::removed;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// n is an absolute number and must belong to a line still held. Stream 2 is stderr and any other
// value counts as stdout.
bool LogView::line_matches(std::uint64_t n) const {
  const LogLine& line = lines[n - removed];
  if (filter.stream == StreamFilter::only_stdout && line.stream == 2) return false;
  if (filter.stream == StreamFilter::only_stderr && line.stream != 2) return false;
  if (filter.needle.empty()) return true;
  const std::string_view text = text_of(line);
  const std::string& needle = filter.needle;
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return ascii_lower(a) == b; }) != text.end();
}

bool LogView::set_filter(std::string_view search, StreamFilter stream) {
  std::string needle = lower_needle(search);
  // Compared after lowering, so going from "Error" to "ERROR" changes nothing and the matches are
  // kept.
  if (needle == filter.needle && stream == filter.stream) return false;
  filter.needle = std::move(needle);
  filter.stream = stream;
  filter.matches_removed = 0;
  if (filter.needle.empty() && stream == StreamFilter::all) {
    filter.matches.reset();
    return true;
  }
  filter.matches.emplace();
  for (std::uint64_t n = removed; n < removed + lines.size(); ++n)
    if (line_matches(n)) filter.matches->push_back(n);
  return true;
}

std::string LogView::logs_path() const {
  std::string path = "/containers/" + text::percent_encode(id) + "/logs?follow=1&stdout=1&stderr=1&timestamps=1";
  if (!received) return path + "&tail=1000";
  if (since) {
    const std::int64_t value = std::max<std::int64_t>(0, *since);
    char fraction[16];
    // Padding to nine digits keeps the value right: 5 nanoseconds must read .000000005, not .5.
    std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(value % 1'000'000'000));
    path += "&since=" + std::to_string(value / 1'000'000'000) + "." + fraction;
  }
  return path;
}

}  // namespace pemrow::logs
