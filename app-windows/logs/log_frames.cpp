/*
 * Turns the bytes of a container's log into batches of stamped lines. FrameDemux strips the frame
 * headers and passes each payload to LineAssembler, which joins the pieces of a line separately
 * for each stream and gathers finished lines until take_batch. Both keep state between calls, so
 * input may be cut anywhere, even inside a header, but must be fed in order.
 */
#include "app-windows/logs/log_frames.h"

#include <algorithm>


namespace pemrow::logs {

bool is_multiplexed_stream(std::optional<std::string_view> content_type) {
  constexpr std::string_view wanted = "application/vnd.docker.multiplexed-stream";
  if (!content_type) return false;
  std::string lower;
  for (unsigned char c : *content_type) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
    lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  // A prefix match, so parameters after the type do no harm.
  return lower.starts_with(wanted);
}

// A stamp that counts only when a space follows it.
std::optional<LogTimestamp> LineAssembler::line_stamp(std::string_view bytes) {
  auto stamp = stamps_.read(bytes);
  if (!stamp || stamp->taken >= bytes.size() || bytes[stamp->taken] != ' ') return std::nullopt;
  return stamp;
}

// Keeps a line's start up to partial_line_limit and only counts the rest: with room for 10 bytes,
// a piece of 25 adds 10 to the text and 15 to `dropped`.
void LineAssembler::append_limited(PartialLine& line, std::string_view bytes) {
  const std::size_t room = partial_line_limit - std::min(partial_line_limit, line.bytes.size());
  const std::size_t kept = std::min(room, bytes.size());
  line.bytes.append(bytes.substr(0, kept));
  line.dropped += bytes.size() - kept;
  // Tried again after each piece, since the stamp itself may arrive split.
  if (!line.ts) {
    if (auto stamp = line_stamp(line.bytes)) line.ts = stamp->ns;
  }
}

void LineAssembler::feed(std::uint8_t stream, std::string_view bytes) {
  const std::uint8_t which = stream == 2 ? 2 : 1;
  PartialLine& line = partial_[which - 1];
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      append_limited(line, bytes);
      break;
    }
    const std::string_view head = bytes.substr(0, newline + 1);
    // A line that lies whole in the input skips the copy into the partial buffer.
    if (!line.bytes.empty() || line.dropped > 0) {
      append_limited(line, head);
      emit_line(which, line.bytes, line.dropped);
      line = PartialLine{};
    } else {
      emit_line(which, head, 0);
    }
    bytes.remove_prefix(newline + 1);
  }
}

void LineAssembler::emit_line(std::uint8_t stream, std::string_view bytes, std::uint64_t dropped) {
  // A line without a stamp takes the latest one seen on either stream.
  std::int64_t ts = max_ts_;
  if (auto stamp = line_stamp(bytes)) {
    ts = stamp->ns;
    max_ts_ = std::max(max_ts_, ts);
    bytes.remove_prefix(stamp->taken + 1);
  }
  // Once bytes were dropped, the line break was among them, so a trailing '\r' is the line's own
  // text.
  if (dropped == 0) {
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
  }
  bytes = bytes.substr(0, line_text_limit);
  // The offset is the text's length before the append below, so the order matters.
  batch_.lines.push_back(BatchLine{ts, static_cast<std::uint32_t>(batch_.text.size()),
                                   static_cast<std::uint32_t>(bytes.size()), stream});
  batch_.text.append(bytes);
}

LineBatch LineAssembler::take_batch() {
  LineBatch out = std::move(batch_);
  batch_ = LineBatch{};
  // The next read is likely as long: room for it at once rather than grown by doubling.
  batch_.text.reserve(out.text.size());
  batch_.lines.reserve(out.lines.size());
  // Unfinished lines stay behind; only their stamps, if known, are reported.
  out.pending = {partial_[0].ts, partial_[1].ts};
  return out;
}

void FrameDemux::feed(std::string_view bytes, LineAssembler& lines) {
  while (!bytes.empty()) {
    if (remaining_ > 0) {
      const std::size_t n = std::min<std::size_t>(remaining_, bytes.size());
      lines.feed(stream_, bytes.substr(0, n));
      remaining_ -= static_cast<std::uint32_t>(n);
      bytes.remove_prefix(n);
      continue;
    }
    // With 3 header bytes held, at most 5 more are taken.
    const std::size_t n = std::min(8 - filled_, bytes.size());
    std::copy_n(bytes.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += n;
    bytes.remove_prefix(n);
    if (filled_ == 8) {
      filled_ = 0;
      stream_ = header_[0];
      // The length is big-endian: bytes 0, 0, 1, 2 give 258. After a length of 0 the next header
      // follows at once.
      remaining_ = (std::uint32_t{header_[4]} << 24) | (std::uint32_t{header_[5]} << 16) |
                   (std::uint32_t{header_[6]} << 8) | std::uint32_t{header_[7]};
    }
  }
}

}  // namespace pemrow::logs
