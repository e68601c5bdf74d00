// Visiting records whose relatives lie anywhere in memory.
#pragma once

#include <array>

namespace tamrel {

// A census spends its time waiting for the records of relatives, which lie
// anywhere in a list far larger than the caches, each link found only by
// reading the record before it. So the items to visit are taken a window
// ahead, and each is given kStages chances to request its relatives' records
// one generation further, kStep visits apart (`stage(k, item)`); by its own
// visit most of them have arrived. The visit itself is the plain computation,
// so the tallies do not depend on the window.
inline constexpr unsigned kStep = 4;
inline constexpr unsigned kStages = 4;
inline constexpr unsigned kWindow = kStep * kStages;

template <typename It, typename Keep, typename Stage, typename Visit>
void visit_ahead(It it, It end, Keep keep, Stage stage, Visit visit) {
  std::array<decltype(&*it), kWindow> ring{};
  unsigned head = 0;
  unsigned count = 0;
  for (;;) {
    while (count < kWindow && it != end) {
      auto& q = *it;
      ++it;
      if (!keep(q)) continue;
      ring[(head + count) % kWindow] = &q;
      ++count;
      stage(0, q);
    }
    if (count == 0) return;
    for (unsigned k = 1; k < kStages; ++k) {
      const unsigned d = kWindow - 1 - k * kStep;
      if (d < count) stage(k, *ring[(head + d) % kWindow]);
    }
    visit(*ring[head]);
    head = (head + 1) % kWindow;
    --count;
  }
}

}  // namespace tamrel
