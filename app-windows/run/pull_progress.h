#pragma once
// The run sheet's reader of an image pull's progress lines: per-layer sizes and completion, the
// last error a line reported, and for each line the status text and fraction the sheet shows.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::run {

struct PullUpdate {
  std::string status;
  std::optional<double> fraction;  // 0 to 1
};

class PullProgress {
 public:
  // One progress line, decoded. A line that reports an error stores its text and yields nothing.
  std::optional<PullUpdate> read_line(const nlohmann::json& line);
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<double> fraction() const;

  std::vector<std::string> layers_;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> sizes_;  // (current, total)
  std::set<std::string> completed_;
  std::optional<std::string> error_;
};

}  // namespace pemrow::run
