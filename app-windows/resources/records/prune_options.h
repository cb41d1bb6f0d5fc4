#pragma once
// The options of a prune, the `options` argument of the prune commands.

#include <string>

#include "core/json/json.h"

namespace pemrow {

struct PruneOptions {
  bool all = false;    // every unused item, not only the dangling images
  std::string until;   // an age filter as the engine reads `until`; never for volumes
  std::string labels;  // label filters separated by commas or line breaks
};
constexpr auto describe(json::Tag<PruneOptions>) {
  using namespace json;
  return record<PruneOptions>("PruneOptions", defaulted("all", &PruneOptions::all),
                              defaulted("until", &PruneOptions::until), defaulted("labels", &PruneOptions::labels));
}

}  // namespace pemrow
