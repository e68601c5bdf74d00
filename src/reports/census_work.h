// The counting of one kin census, which may run on other threads while the
// run goes on.
#pragma once

#include <cstddef>

#include "types/census_tallies.h"

namespace tamrel {

// Persons in a piece of a census's list of records.
constexpr std::size_t kCensusPiece = 4096;

// The aged half's tallies for the living persons [from, to), the child half's
// for the children [from, to).
void count_aged_kin(const CensusAt& c, const person* const* from, const person* const* to,
                    AgedCounts& a);
void count_child_kin(const CensusAt& c, const person* const* from, const person* const* to,
                     ChildCounts& counts);

// The aged half's tallies for the records [from, to) of the census's list,
// or the child half's for its children [from, to) (at most kCensusPiece of
// them), marking those living at the census for the next census's lists.
void count_census_piece(CensusAt& c, std::size_t from, std::size_t to, AgedCounts& a);
void count_census_piece(CensusAt& c, std::size_t from, std::size_t to, ChildCounts& children);

}  // namespace tamrel
