#pragma once

// The id index's storage: one entry per person or union id, found by open
// addressing. The lookups and their checks live in population/id_index.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamrel {

constexpr int kHashBuckets = 10000;

struct hash_entry {
  int32_t type = 0;  // 0 person, 1 marriage
  int32_t id = 0;
  // mother, father, elder_sib_mother, elder_sib_father, last_child, last_marriage
  std::array<int32_t, 6> link_ids{};
  void* data = nullptr;
};

// Entries are kept in order of installation. Lookups go through an
// open-addressing table over (type, id), so that a load of millions of persons
// stays linear; `hash` still names the bucket of an id (id modulo 10000),
// which is how the index is listed by dump_table.
struct IdIndex {
  std::vector<hash_entry> entries;
  std::vector<int32_t> slots;  // entry position + 1, 0 for an empty slot; size a power of two
  std::size_t used = 0;        // slots in use
  int bits = 0;                // log2 of the number of slots
};

}  // namespace tamrel
