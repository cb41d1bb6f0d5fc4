#pragma once
// A map from one 32-bit id to another, kept in one flat array: open addressing with linear probing,
// at most three quarters full. An entry costs 8 bytes a slot where a node-based map costs about 40,
// which matters for tables with an entry per folder of a large tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pemrow::sync {

struct IdTable {
  struct Slot {
    std::uint32_t key;
    std::uint32_t value;
  };
  std::vector<Slot> slots;  // key NO_ID marks a free slot
  std::size_t used = 0;
};

// Never a key: ids are below it.
inline constexpr std::uint32_t NO_ID = 0xFFFFFFFF;

std::optional<std::uint32_t> id_find(const IdTable& table, std::uint32_t key);
void id_set(IdTable& table, std::uint32_t key, std::uint32_t value);
// Whether the key was there.
bool id_erase(IdTable& table, std::uint32_t key);
void id_clear(IdTable& table);

}  // namespace pemrow::sync
