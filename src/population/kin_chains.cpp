#include "population/kin_chains.h"

#include <cstdint>

namespace tamrel {

namespace {

// Every link from a child to a parent is met once on the parent's chain: the
// links met can only be fewer than those made (a chain meets a child of
// another, or stops early) or, when a chain loops, more.
bool children_chains_complete(const Population& pop) {
  int64_t links = 0;
  for (const person& c : pop.persons) {
    links += (c.mother != nullptr ? 1 : 0) + (c.father != nullptr && c.father != c.mother ? 1 : 0);
  }
  int64_t met = 0;
  for (const person& p : pop.persons) {
    for (const person* c = p.last_child; c != nullptr && child_of(&p, c); c = next_child(&p, c)) {
      if (++met > links) return false;
    }
  }
  return met == links;
}

bool union_chains_complete(const Population& pop) {
  int64_t with_wife = 0;
  for (const marriage& u : pop.marriages) with_wife += u.wife != nullptr ? 1 : 0;
  int64_t met = 0;
  for (const person& w : pop.persons) {
    for (const marriage* u = w.last_marriage; u != nullptr && u->wife == &w; u = u->wife_prior) {
      if (++met > with_wife) return false;
    }
  }
  if (met != with_wife) return false;
  // The kin test walks a man's unions through husband_prior whatever they hold.
  const auto unions = static_cast<int64_t>(pop.marriages.size());
  int64_t walked = 0;
  for (const person& m : pop.persons) {
    if (m.sex != 0) continue;
    for (const marriage* u = m.last_marriage; u != nullptr; u = u->husband_prior) {
      if (u->husband != &m || ++walked > unions) return false;
    }
  }
  return true;
}

}  // namespace

bool kin_chains_complete(const Population& pop) {
  return children_chains_complete(pop) && union_chains_complete(pop);
}

}  // namespace tamrel
