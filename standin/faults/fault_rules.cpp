/*
 * Finds the first rule in a JSON file that fits a request and turns it into a Fault. The file is
 * read again on each call; the one thing remembered between calls is how often rules with a
 * `times` limit have matched, guarded by a mutex.
 */
#include "standin/faults/fault_rules.h"

#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "standin/proxy/engine_normalise.h"

namespace pemrow::standin {

namespace {

// A wanted value that is not text, or a parameter the request lacks, fails the rule.
// "web-recreate-*" is cut to "web-recreate-" and compared as a prefix, so "web-recreate-2" fits.
bool query_matches(const nlohmann::json& wanted, std::string_view target) {
  if (!wanted.is_object()) return true;
  for (const auto& [name, value] : wanted.items()) {
    if (!value.is_string()) return false;
    auto actual = query_parameter(target, name);
    if (!actual) return false;
    std::string_view want = value.get_ref<const std::string&>();
    if (want.ends_with('*') ? !std::string_view(*actual).starts_with(want.substr(0, want.size() - 1)) : *actual != want) {
      return false;
    }
  }
  return true;
}

// Whether a rule limited to its first `times` matches still applies; counts this match.
bool within_times(const nlohmann::json& rule) {
  if (!rule.contains("times")) return true;
  static std::mutex lock;
  static std::map<std::string, std::uint64_t> seen;
  std::lock_guard guard(lock);
  // The count before the increment is compared: with `times` 2, matches see 0, 1, 2 and the third
  // is refused. Identical rules share one count.
  return seen[rule.dump()]++ < rule.value("times", std::uint64_t{0});
}

}  // namespace

std::optional<Fault> find_fault(const std::filesystem::path& rules_file, std::string_view pipe,
                                std::string_view method, std::string_view path, std::string_view target) {
  if (rules_file.empty()) return std::nullopt;
  std::ifstream in(rules_file);
  if (!in) return std::nullopt;
  // Exceptions are off, so broken JSON gives a value that is not an object and ends in no fault.
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array()) return std::nullopt;
  for (const auto& rule : doc["rules"]) {
    if (!rule.is_object()) continue;
    if (rule.value("pipe", "docker") != pipe) continue;
    if (rule.contains("method") && rule.value("method", "") != method) continue;
    if (!path.starts_with(rule.value("path", ""))) continue;
    if (!path.ends_with(rule.value("suffix", ""))) continue;
    if (rule.contains("query") && !query_matches(rule["query"], target)) continue;
    // Must stay the last condition, because it counts: placed earlier, it would use up `times` on
    // requests the rule does not fit.
    if (!within_times(rule)) continue;
    Fault fault;
    if (rule.contains("status") && rule["status"].is_number_unsigned()) fault.status = rule["status"].get<unsigned>();
    fault.message = rule.value("message", fault.message);
    if (rule.contains("cut_after_bytes")) fault.cut_after_bytes = rule.value("cut_after_bytes", std::uint64_t{0});
    if (rule.contains("cut_after_lines")) fault.cut_after_lines = rule.value("cut_after_lines", std::uint64_t{0});
    fault.delay_ms = rule.value("delay_ms", std::uint64_t{0});
    return fault;
  }
  return std::nullopt;
}

}  // namespace pemrow::standin
