#include "standin/faults/fault_rules.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

std::optional<Fault> find_fault(const std::filesystem::path& rules_file, std::string_view pipe,
                                std::string_view method, std::string_view path) {
  if (rules_file.empty()) return std::nullopt;
  std::ifstream in(rules_file);
  if (!in) return std::nullopt;
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array()) return std::nullopt;
  for (const auto& rule : doc["rules"]) {
    if (!rule.is_object()) continue;
    if (rule.value("pipe", "docker") != pipe) continue;
    if (rule.contains("method") && rule.value("method", "") != method) continue;
    if (!path.starts_with(rule.value("path", ""))) continue;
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
