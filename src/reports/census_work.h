// The counting of one kin census, which may run on other threads while the
// run goes on.
#pragma once

#include <cstddef>

#include "types/census_tallies.h"

namespace tamrel {

// Tallies over [from, to) of the census's lists.
void count_aged_kin(const CensusAt& c, std::size_t from, std::size_t to, AgedCounts& a);
void count_child_kin(const CensusAt& c, std::size_t from, std::size_t to, ChildCounts& counts);

}  // namespace tamrel
