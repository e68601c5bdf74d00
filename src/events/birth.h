#pragma once

#include <cstdint>

namespace tamrel {

struct Sim;
struct person;

void birth(Sim& s, person* mother);

// Above this many men of fitting age in a bucket, the random-father search
// finds the men the kin test refuses among the mother's kin (when the kin
// chains are complete) instead of testing each man; the father is the same.
constexpr int32_t kMenTestedOneByOne = 64;
person* find_random_father(Sim& s, person* child, int32_t tested_one_by_one = kMenTestedOneByOne);

}  // namespace tamrel
