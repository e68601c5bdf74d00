#include "population/id_index.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "state/sim.h"
#include "types/records.h"

namespace tamrel {

namespace {

person* person_of(const hash_entry* e) {
  return e == nullptr ? nullptr : static_cast<person*>(e->data);
}

marriage* marriage_of(const hash_entry* e) {
  return e == nullptr ? nullptr : static_cast<marriage*>(e->data);
}

// A loop in a sibling chain would make every later walk of that chain endless
// (parity, kin counts), so it is refused while the links are fresh. Each walk
// stamps the persons it passes with its own number in `event_queue_index`,
// which no one uses while the population is loaded and which is reset to -1
// afterwards: meeting the current stamp again means a loop, meeting an older
// stamp means the rest of the chain was checked already.
void refuse_sibling_loops(Sim& s, person* person::*link, const char* parent) {
  for (person& p : s.pop.persons) p.event_queue_index = -1;
  int32_t walk = 0;
  for (person& start : s.pop.persons) {
    if (start.event_queue_index != -1) continue;
    for (person* q = &start; q != nullptr; q = q->*link) {
      if (q->event_queue_index == walk) {
        stop("the elder sibling chain through the %s of person %d loops back to person %d", parent,
             start.id, q->id);
      }
      if (q->event_queue_index != -1) break;
      q->event_queue_index = walk;
    }
    ++walk;
  }
  for (person& p : s.pop.persons) p.event_queue_index = -1;
}

}  // namespace

int hash(int id) {
  return id % kHashBuckets;
}

namespace {

size_t slot_of(const IdIndex& index, int type, int id) {
  uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(id)) << 1) | (type & 1);
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - index.bits));
}

// Keeps the table at most half full, so that probe runs stay short.
void grow_slots(IdIndex& index) {
  int bits = index.bits == 0 ? 14 : index.bits + 1;
  index.bits = bits;
  index.slots.assign(size_t{1} << bits, 0);
  const size_t mask = index.slots.size() - 1;
  for (size_t k = 0; k < index.entries.size(); ++k) {
    const hash_entry& e = index.entries[k];
    if (e.id == 0) continue;
    size_t i = slot_of(index, e.type, e.id);
    while (index.slots[i] != 0) i = (i + 1) & mask;
    index.slots[i] = static_cast<int32_t>(k + 1);
  }
}

}  // namespace

hash_entry* lookup(Sim& s, int type, int id) {
  if (id <= 0) return nullptr;  // 0 is "no link"; negative ids are never installed
  IdIndex& index = s.index;
  if (index.used == 0) return nullptr;
  const size_t mask = index.slots.size() - 1;
  for (size_t i = slot_of(index, type, id); index.slots[i] != 0; i = (i + 1) & mask) {
    hash_entry& e = index.entries[static_cast<size_t>(index.slots[i] - 1)];
    if (e.id == id && e.type == type) return &e;
  }
  return nullptr;
}

void* lookup_data(Sim& s, int type, int id) {
  const hash_entry* e = lookup(s, type, id);
  return e == nullptr ? nullptr : e->data;
}

hash_entry* install(Sim& s, int type, int id, void* data, int mother, int father,
                    int elder_sib_mother, int elder_sib_father, int last_child, int last_marriage) {
  if (id < 0) stop("negative id %d can't be entered in the id index", id);
  IdIndex& index = s.index;
  if (id != 0) {
    // The first record under an id keeps it; later ones are dropped here.
    if (hash_entry* found = lookup(s, type, id)) return found;
  }
  hash_entry& e = index.entries.emplace_back();
  e.type = type;
  e.id = id;
  e.link_ids = {mother, father, elder_sib_mother, elder_sib_father, last_child, last_marriage};
  e.data = data;
  if (id != 0) {
    // An entry under id 0 is listed by dump_table but can never be looked up.
    if (2 * (index.used + 1) > index.slots.size())
      grow_slots(index);  // places e too
    else {
      const size_t mask = index.slots.size() - 1;
      size_t i = slot_of(index, type, id);
      while (index.slots[i] != 0) i = (i + 1) & mask;
      index.slots[i] = static_cast<int32_t>(index.entries.size());
    }
    ++index.used;
  }
  return &e;
}

void fix_pop_pointers(Sim& s) {
  Population& pop = s.pop;
  pop.last_person_id = 0;
  for (person& p : pop.persons) {
    pop.last_event_date = std::max({pop.last_event_date, p.birthdate, p.deathdate});
    if (p.deathdate == 0) {
      ++pop.size_of_pop[0];
      if (p.group >= 1 && p.group < MAXGROUPS) ++pop.size_of_pop[static_cast<size_t>(p.group)];
    }
    pop.last_person_id = std::max(pop.last_person_id, p.id);

    std::array<int32_t, 6> ids{};
    if (const hash_entry* e = lookup(s, 0, p.id)) {
      if (e->data != &p) {
        tamrel_log_errno(s.log, 40, "got the wrong person out of the hash table");
      }
      ids = e->link_ids;
    }
    p.mother = person_of(lookup(s, 0, ids[0]));
    p.father = person_of(lookup(s, 0, ids[1]));
    p.elder_sib_mother = person_of(lookup(s, 0, ids[2]));
    p.elder_sib_father = person_of(lookup(s, 0, ids[3]));
    p.last_child = person_of(lookup(s, 0, ids[4]));
    p.last_marriage = marriage_of(lookup(s, 1, ids[5]));
    p.mqueue_state = 0;
    p.mqueue_index = -1;
    p.event_queue_index = -1;
  }
  refuse_sibling_loops(s, &person::elder_sib_mother, "mother");
  refuse_sibling_loops(s, &person::elder_sib_father, "father");
}

void delete_hash_table(Sim& s) {
  // A fresh index returns the memory, not just the entries.
  s.index = IdIndex();
}

void dump_table(Sim& s) {
  const std::vector<hash_entry>& entries = s.index.entries;
  // Group the entries by bucket, newest first within each, as a counting sort.
  std::vector<size_t> first(kHashBuckets + 1, 0);
  for (const hash_entry& e : entries) ++first[static_cast<size_t>(hash(e.id)) + 1];
  for (size_t b = 1; b <= kHashBuckets; ++b) first[b] += first[b - 1];
  std::vector<size_t> fill(first.begin(), first.end() - 1);
  std::vector<const hash_entry*> order(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    order[fill[static_cast<size_t>(hash(it->id))]++] = &*it;
  }
  std::string line;
  char piece[32];
  for (int i = 0; i < kHashBuckets; ++i) {
    size_t from = first[static_cast<size_t>(i)];
    size_t to = first[static_cast<size_t>(i) + 1];
    if (from == to) continue;
    std::snprintf(piece, sizeof piece, "i: %d  ", i);
    line = piece;
    for (size_t k = from; k < to; ++k) {
      const hash_entry* e = order[k];
      int32_t record_id = e->type == 0 ? static_cast<const person*>(e->data)->id
                                       : static_cast<const marriage*>(e->data)->id;
      std::snprintf(piece, sizeof piece, e->type == 0 ? "..P %d" : "..M %d", record_id);
      line += piece;
    }
    line += "\n";
    tamrel_logf(s.log, 10, "%s", line.c_str());
  }
}

int sanity_check_person(Sim& s, const person& p) {
  char buffer[256];
  int failed = 0;
  auto report = [&]() {
    logmsg(s.log, "%s\n", buffer);
    ++failed;
  };
  if (p.id <= 0) {
    std::snprintf(buffer, sizeof buffer, "\nInvalid person id read: %d", p.id);
    report();
  }
  if (p.sex != 0 && p.sex != 1) {
    std::snprintf(buffer, sizeof buffer, "\nPerson %d in init pop file has invalid sex %d", p.id,
                  p.sex);
    report();
  }
  if (p.group < 1 || p.group > 59) {
    std::snprintf(buffer, sizeof buffer, "\nPerson %d in init pop file has invalid group %d", p.id,
                  p.group);
    report();
  }
  if (p.birthdate <= 0) {
    std::snprintf(buffer, sizeof buffer, "\nPerson %d in init pop file has invalid birthdate %d",
                  p.id, p.birthdate);
    report();
  }
  return failed;
}

}  // namespace tamrel
