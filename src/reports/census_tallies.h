// Tallies of the last kin census.
#pragma once

#include <array>
#include <cstdint>

namespace tamrel {

constexpr int kAgedCategories = 10;
constexpr int kChildCategories = 39;

struct CensusTallies {
  std::array<std::array<int32_t, kAgedCategories>, 2> a_tally{};
  std::array<std::array<int32_t, kChildCategories>, 2> c_tally{};
};

}  // namespace tamrel
