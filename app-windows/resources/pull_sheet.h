#pragma once
// The images page's pull sheet: what the one pull at a time has reported, and its view. Pure:
// the resources page holds it under its lock and the pull task feeds it lines.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app-windows/resources/records/pull_records.h"
#include "app-windows/resources/records/resource_enums.h"

namespace pemrow::resources {

struct LayerProgress {
  std::int64_t current = 0;
  std::int64_t total = 0;
  bool done = false;
};

struct PullState {
  std::optional<double> fraction;  // none until the first layer line
  std::string reference;           // as typed, trimmed
  std::optional<std::string> status;
  std::optional<std::string> error;
  std::map<std::string, LayerProgress> layers;
  std::uint64_t generation = 0;  // moves on with every start; a task of another generation is stale
  Phase phase = Phase::idle;

  // A new pull of `reference`: everything else emptied, the generation moved on, pulling.
  void start(std::string reference);
  // One progress line of the current pull; nothing unless pulling. An error line fails the pull
  // for good: later lines and the reply's end change nothing.
  void apply_line(const PullLine& line);
  // The task's end: with an error, failed (from idle or pulling); without, done with the whole
  // fraction (from pulling only). A cancelled pull stays cancelled.
  void finish(const std::optional<std::string>& error);
  // Back to idle, unless pulling; the generation stays.
  void reset();
};

// The `resources:pull` view: {error, fraction, phase, reference, status}, members by name.
nlohmann::json pull_view(const PullState& state);

}  // namespace pemrow::resources
