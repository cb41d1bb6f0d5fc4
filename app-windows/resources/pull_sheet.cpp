/*
 * Turns the engine's progress lines into the state and the JSON view of one image pull. A pull
 * begins with start, takes lines through apply_line and ends with finish; pull_view can be called
 * at any point. The phase guards the order: lines count only while pulling, so a failed or
 * cancelled pull is not revived by late input.
 */
#include "app-windows/resources/pull_sheet.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"
#include "core/json/json.h"

namespace pemrow::resources {

void PullState::start(std::string typed) {
  fraction.reset();
  reference = std::move(typed);
  status.reset();
  error.reset();
  layers.clear();
  // The phase is not checked first, so a start during a pull replaces it; the new generation marks
  // the old task as stale.
  generation += 1;
  phase = Phase::pulling;
}

void PullState::apply_line(const PullLine& line) {
  if (phase != Phase::pulling) return;
  // Fraction and status keep their last values, so the sheet still shows how far the pull got.
  if (const auto& failure = pull_failure(line)) {
    error = *failure;
    phase = Phase::failed;
    return;
  }
  if (!line.status) return;
  const std::string& text = *line.status;
  // The "Pulling from" line has the tag as its id, for example "latest", and would otherwise be
  // counted as a layer.
  if (!line.id || line.id->empty() || text.compare(0, 12, "Pulling from") == 0) {
    status = text;
    return;
  }
  LayerProgress& layer = layers[*line.id];
  if (text == "Downloading") {
    if (line.progress_detail) {
      if (line.progress_detail->current) layer.current = *line.progress_detail->current;
      if (line.progress_detail->total) layer.total = *line.progress_detail->total;
    }
  } else if (text == "Download complete" || text == "Verifying Checksum" || text == "Pull complete" ||
             text == "Already exists") {
    layer.done = true;
    if (layer.total > 0) layer.current = layer.total;
  }

  // Summed as reals: the engine's sizes are its own, and whole numbers near the top of their range
  // would overflow.
  double total = 0, current = 0;
  std::int64_t done = 0;
  for (const auto& [id, progress] : layers) {
    total += static_cast<double>(progress.total);
    // Until a layer's total is known this adds 0, whatever its current says.
    current += static_cast<double>(std::min(progress.current, progress.total));
    done += progress.done ? 1 : 0;
  }
  // Without sizes the division would be 0 / 0, so the fraction stays 0 even when every layer is
  // done.
  fraction = total <= 0 ? 0.0 : std::clamp(current / total, 0.0, 1.0);
  status = i18n::translate_with_args("resources.imagePull.ofLayers",
                                     {static_cast<std::int64_t>(layers.size()), text, std::to_string(done)});
}

void PullState::finish(const std::optional<std::string>& failure) {
  if (failure) {
    // A pull that has already failed keeps its first error.
    if (phase == Phase::idle || phase == Phase::pulling) {
      error = *failure;
      phase = Phase::failed;
    }
    return;
  }
  if (phase == Phase::pulling) {
    phase = Phase::done;
    fraction = 1.0;
  }
}

void PullState::reset() {
  if (phase == Phase::pulling) return;
  fraction.reset();
  reference.clear();
  status.reset();
  error.reset();
  layers.clear();
  phase = Phase::idle;
}

nlohmann::json pull_view(const PullState& state) {
  std::string status;
  switch (state.phase) {
    case Phase::done:
      status = i18n::translate_with_args("resources.resourceSheets.pulled", {state.reference});
      break;
    case Phase::cancelled:
      status = i18n::translate("resources.resourceSheets.cancelled");
      break;
    default:
      status = state.status ? *state.status : i18n::translate("resources.resourceSheets.contactingTheRegistry");
  }
  nlohmann::json view = nlohmann::json::object();
  view["reference"] = state.reference;
  view["phase"] = std::string(json::variant_name(state.phase));
  view["fraction"] = state.fraction ? nlohmann::json(*state.fraction) : nlohmann::json(nullptr);
  view["status"] = status;
  view["error"] = state.error ? nlohmann::json(*state.error) : nlohmann::json(nullptr);
  return view;
}

}  // namespace pemrow::resources
