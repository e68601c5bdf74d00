// The id index used while the initial files are read: ids to records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamrel {

struct Sim;
struct person;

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

int hash(int id);
hash_entry* lookup(Sim& s, int type, int id);
// The record of that type and id, or null (id 0, or no such record).
void* lookup_data(Sim& s, int type, int id);
// The returned entry stays valid until the next install.
hash_entry* install(Sim& s, int type, int id, void* data, int mother, int father,
                    int elder_sib_mother, int elder_sib_father, int last_child, int last_marriage);
void fix_pop_pointers(Sim& s);
void delete_hash_table(Sim& s);
void dump_table(Sim& s);
int sanity_check_person(Sim& s, const person& p);

}  // namespace tamrel
