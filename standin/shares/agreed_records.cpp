/*
 * Stores the map of records as a JSON array holding one five-element array per path, and reads it
 * back. Elements are told apart by position alone, so saving and loading must keep the same order.
 */
#include "standin/shares/agreed_records.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "standin/config/config_toml.h"

namespace pemrow::standin {

AgreedRecords load_agreed_records(const std::filesystem::path& file) {
  AgreedRecords records;
  std::ifstream in(file, std::ios::binary);
  if (!in) return records;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken or empty text parses to a discarded value, which is no
  // array and so ends as an empty map.
  auto list = nlohmann::json::parse(text.str(), nullptr, false);
  if (!list.is_array()) return records;
  for (const auto& entry : list) {
    // [path, kind, size, mtime_ns, target]; an entry of another form is skipped.
    if (!entry.is_array() || entry.size() != 5 || !entry[0].is_string() || !entry[1].is_number_unsigned() ||
        !entry[2].is_number_unsigned() || !entry[3].is_number_integer() || !entry[4].is_string() || entry[1].get<unsigned>() > 2) {
      continue;
    }
    // A path listed twice keeps its later entry.
    records[entry[0].get<std::string>()] = EntryRecord{static_cast<sync::EntryKind>(entry[1].get<unsigned>()),
                                                      entry[2].get<std::uint64_t>(), entry[3].get<std::int64_t>(),
                                                      entry[4].get<std::string>()};
  }
  return records;
}

Status save_agreed_records(const std::filesystem::path& file, const AgreedRecords& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [path, record] : records) {
    list.push_back({path, static_cast<unsigned>(record.kind), record.size, record.mtime_ns, record.target});
  }
  // dump() throws on a string that is not UTF-8, so paths and targets must be UTF-8 before they
  // are saved.
  return write_file_atomically(file, list.dump() + "\n");
}

}  // namespace pemrow::standin
