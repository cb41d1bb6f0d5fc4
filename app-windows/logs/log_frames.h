#pragma once
// The reply of a followed log request, turned into lines: the engine's 8-byte frame headers split
// stdout from stderr (when the reply says it is multiplexed), and each stream's bytes are cut into
// lines whose leading time stamp is read off. One read of the reply gives one `LineBatch`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/logs/log_timestamp.h"

namespace pemrow::logs {

// The longest unfinished line kept while its end is awaited, and the longest text a line keeps.
inline constexpr std::size_t partial_line_limit = 65574;
inline constexpr std::size_t line_text_limit = 65536;

struct BatchLine {
  std::int64_t ts = 0;
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  std::uint8_t stream = 1;  // 1 stdout, 2 stderr
};

struct LineBatch {
  // Stamps of the unfinished stdout and stderr lines at the end of the read.
  std::array<std::optional<std::int64_t>, 2> pending;
  std::string text;
  std::vector<BatchLine> lines;
};

// Whether the reply's content type announces the multiplexed stream (visible ASCII and tabs only,
// compared without regard to ASCII case, parameters allowed).
bool is_multiplexed_stream(std::optional<std::string_view> content_type);

class LineAssembler {
 public:
  void feed(std::uint8_t stream, std::string_view bytes);
  // The lines finished since the last take, with the stamps of the lines still unfinished.
  LineBatch take_batch();

 private:
  struct PartialLine {
    std::optional<std::int64_t> ts;
    std::string bytes;
    std::uint64_t dropped = 0;
  };
  std::optional<LogTimestamp> line_stamp(std::string_view bytes);
  void append_limited(PartialLine& line, std::string_view bytes);
  void emit_line(std::uint8_t stream, std::string_view bytes, std::uint64_t dropped);

  std::array<PartialLine, 2> partial_;
  StampReader stamps_;
  std::int64_t max_ts_ = 0;
  LineBatch batch_;
};

class FrameDemux {
 public:
  // Hands each payload byte run to the assembler under its frame's stream byte; headers and
  // payloads may be split anywhere between calls.
  void feed(std::string_view bytes, LineAssembler& lines);

 private:
  std::array<unsigned char, 8> header_{};
  std::size_t filled_ = 0;
  std::uint32_t remaining_ = 0;
  std::uint8_t stream_ = 0;
};

}  // namespace pemrow::logs
