#pragma once
// The known map's tests hold the map against a plain ordered map of whole paths; these read the
// map back in the plain map's terms.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pemrow-sync/known/known_map.h"

namespace pemrow::sync::testing {

inline KnownEntry file(std::uint64_t size = 1) { return {EntryKind::file, 0644, 5, size, ""}; }

// Every recorded path, in byte order.
inline std::vector<std::string> paths(const KnownMap& map) {
  std::vector<std::string> out;
  for (auto& p : known_paths(map)) out.push_back(p.path);
  return out;
}

// Whether the map records the model's paths and no other, each as the model has it.
inline ::testing::AssertionResult records_as(const KnownMap& map, const std::map<std::string, KnownEntry>& model) {
  std::vector<std::string> expected;
  for (auto& [path, entry] : model) {
    expected.push_back(path);
    if (known_get(map, path) != entry) return ::testing::AssertionFailure() << path << " reads back otherwise";
  }
  if (std::vector<std::string> recorded = paths(map); recorded != expected)
    return ::testing::AssertionFailure() << "records " << ::testing::PrintToString(recorded) << " for "
                                         << ::testing::PrintToString(expected);
  return ::testing::AssertionSuccess();
}

}  // namespace pemrow::sync::testing
