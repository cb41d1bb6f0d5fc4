/*
 * Looks up, sets and erases ids by probing from a key's home slot to the first free one. Each
 * operation relies on two rules: the slot count is a power of two, and no free slot lies between a
 * key's home and its place.
 */
#include "pemrow-sync/known/id_table.h"

namespace pemrow::sync {
namespace {

std::size_t home(const IdTable& t, std::uint32_t key) {
  // The mask stands in for a modulo, which holds for powers of two only.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (t.slots.size() - 1);
}

// The slot holding the key, or the free slot where it would go.
std::size_t probe(const IdTable& t, std::uint32_t key) {
  std::size_t mask = t.slots.size() - 1;
  std::size_t s = home(t, key);
  while (t.slots[s].key != NO_ID && t.slots[s].key != key) s = (s + 1) & mask;
  return s;
}

void grow(IdTable& t) {
  std::vector<IdTable::Slot> old = std::move(t.slots);
  t.slots.assign(old.empty() ? 8 : old.size() * 2, {NO_ID, 0});
  for (const IdTable::Slot& slot : old)
    if (slot.key != NO_ID) t.slots[probe(t, slot.key)] = slot;
}

}  // namespace

std::optional<std::uint32_t> id_find(const IdTable& t, std::uint32_t key) {
  if (t.slots.empty()) return std::nullopt;
  const IdTable::Slot& slot = t.slots[probe(t, key)];
  if (slot.key == NO_ID) return std::nullopt;
  return slot.value;
}

void id_set(IdTable& t, std::uint32_t key, std::uint32_t value) {
  // Eight slots take six keys; a seventh (28 > 24) doubles them first, so probe always meets a
  // free slot.
  if ((t.used + 1) * 4 > t.slots.size() * 3) grow(t);
  IdTable::Slot& slot = t.slots[probe(t, key)];
  if (slot.key == NO_ID) ++t.used;
  slot = {key, value};
}

// Deletion shifts later members of the run back, so that no tombstones pile up.
bool id_erase(IdTable& t, std::uint32_t key) {
  if (t.slots.empty()) return false;
  std::size_t mask = t.slots.size() - 1;
  std::size_t i = probe(t, key);
  if (t.slots[i].key == NO_ID) return false;
  for (std::size_t j = (i + 1) & mask; t.slots[j].key != NO_ID; j = (j + 1) & mask) {
    std::size_t k = home(t, t.slots[j].key);
    // A member moves unless its home lies after the hole, going round the end. With the hole at 7
    // and j at 0, home 7 moves and home 0 stays.
    bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
    if (movable) {
      t.slots[i] = t.slots[j];
      i = j;
    }
  }
  t.slots[i].key = NO_ID;
  --t.used;
  return true;
}

void id_clear(IdTable& t) {
  t.slots.clear();
  t.slots.shrink_to_fit();
  t.used = 0;
}

}  // namespace pemrow::sync
