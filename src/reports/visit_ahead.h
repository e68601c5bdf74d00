// Visiting persons whose relatives lie anywhere in memory.
#pragma once

#include <array>

#include "reports/kin_links.h"
#include "types/records.h"

namespace tamrel {

// A census spends its time waiting for the records of relatives, which lie
// anywhere in a list far larger than the caches, each link found only by
// reading the record before it. So the persons to visit are taken a window
// ahead: first their own records are requested, then each is given kStages
// chances to request its relatives' records one generation further, kStep
// visits apart (`stage(k, person)`); by its own visit most of them have
// arrived. The visit itself is the plain computation, so the tallies do not
// depend on the window.
// A count that follows longer chains of links takes more stages.
inline constexpr unsigned kStep = 4;
inline constexpr unsigned kStages = 4;

template <unsigned Stages = kStages, typename Stage, typename Visit>
void visit_ahead(const person* const* it, const person* const* end, Stage stage, Visit visit) {
  constexpr unsigned kWindow = kStep * (Stages + 1);
  std::array<const person*, kWindow> ring{};
  unsigned head = 0;
  unsigned count = 0;
  for (;;) {
    if (count < kWindow && it != end) {
      census_kin::fetch(*it);
      ring[(head + count) % kWindow] = *it;
      ++it;
      ++count;
      if (count < kWindow && it != end) continue;
    }
    if (count == 0) return;
    for (unsigned k = 0; k < Stages; ++k) {
      const unsigned d = kWindow - 1 - (k + 1) * kStep;
      if (d < count) stage(k, *ring[(head + d) % kWindow]);
    }
    visit(*ring[head]);
    head = (head + 1) % kWindow;
    --count;
  }
}

}  // namespace tamrel
