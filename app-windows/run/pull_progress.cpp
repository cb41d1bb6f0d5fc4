/*
 * Turns the decoded lines of an image pull into a status text and an overall fraction. read_line
 * looks for an error first, then decides whether the line concerns a layer; a layer line updates
 * the sizes and the completed set before fraction() reads them, so the result already counts that
 * line. Nothing here resets the state, so each pull needs its own object.
 */
#include "app-windows/run/pull_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app-windows/i18n/catalogue.h"
#include "core/json/member.h"

namespace pemrow::run {

namespace {

const std::string* text_member(const nlohmann::json& value, const char* name) {
  const auto* v = json::member(value, name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::int64_t> integer_member(const nlohmann::json& value, const char* name) {
  const auto* v = json::member(value, name);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  return std::nullopt;
}

// Clamps instead of wrapping. Overflow needs two operands of the same sign, so the sign of b tells
// which limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

bool completes(const std::string& status) {
  return status == "Pull complete" || status == "Already exists" || status == "Download complete";
}

}  // namespace

std::optional<PullUpdate> PullProgress::read_line(const nlohmann::json& line) {
  const auto* detail = json::member(line, "errorDetail");
  const std::string* message = detail ? text_member(*detail, "message") : nullptr;
  if (!message) message = text_member(line, "error");
  if (message) {
    error_ = *message;
    return std::nullopt;
  }
  const std::string* status = text_member(line, "status");
  if (!status) return std::nullopt;
  const std::string* id = text_member(line, "id");
  const auto* progress = json::member(line, "progressDetail");
  // An id alone does not make a layer: "Pulling from ..." carries the tag as its id, and counting
  // it would add a layer that never completes.
  const bool layer_line = id && (completes(*status) || status->starts_with("Pulling fs layer") ||
                                 status->starts_with("Waiting") || (progress && progress->is_object()));
  if (!layer_line) return PullUpdate{*status, fraction()};

  if (!sizes_.contains(*id)) {
    layers_.push_back(*id);
    sizes_[*id] = {0, 0};
  }
  auto& size = sizes_[*id];
  if (*status == "Downloading" && progress) {
    auto current = integer_member(*progress, "current");
    auto total = integer_member(*progress, "total");
    // A line without a positive total leaves the last known size in place.
    if (current && total && *total > 0) size = {*current, *total};
  } else if (completes(*status)) {
    completed_.insert(*id);
    // The last "Downloading" line may stop short of the total, so completion fills the layer up.
    if (size.second > 0) size.first = size.second;
  }
  const auto layers = static_cast<std::int64_t>(layers_.size());
  return PullUpdate{i18n::translate_with_args("images.downloadingLayers", {layers, std::to_string(completed_.size())}), fraction()};
}

// Takes the larger of two measures. With 1 of 4 layers complete and 300 of 600 known bytes, a is
// 0.25, b is 0.5 and the result 0.5.
std::optional<double> PullProgress::fraction() const {
  if (layers_.empty()) return std::nullopt;
  const double a = static_cast<double>(completed_.size()) / static_cast<double>(layers_.size());
  std::int64_t current = 0;
  std::int64_t total = 0;
  for (const auto& [_, size] : sizes_) {
    if (size.second <= 0) continue;
    current = saturating_add(current, size.first);
    total = saturating_add(total, size.second);
  }
  const double b = total > 0 ? static_cast<double>(current) / static_cast<double>(total) : 0.0;
  const double best = std::isnan(b) ? a : std::max(a, b);
  return std::min(best, 1.0);
}

}  // namespace pemrow::run
