// Tallies of the last kin census.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrel {

struct person;

constexpr int kAgedCategories = 10;
constexpr int kChildCategories = 39;

// Counts by sex (0 male, 1 female) and category.
using AgedCounts = std::array<std::array<int32_t, kAgedCategories>, 2>;
using ChildCounts = std::array<std::array<int32_t, kChildCategories>, 2>;

struct CensusTallies {
  AgedCounts a_tally{};
  ChildCounts c_tally{};
  // Where the child census may start: every record before `child_from` was too
  // old to be a child at month `child_from_month`, so is still too old at any
  // later month (records are only appended, birthdates never change). Kept for
  // the list that began with `child_from_first`.
  std::size_t child_from = 0;
  int32_t child_from_month = 0;
  const person* child_from_first = nullptr;
};

}  // namespace tamrel
