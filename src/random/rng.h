// The run's random stream: a 31-bit linear congruential generator whose whole
// state is one integer. Every random decision of a run draws from it in a
// fixed order, so a run repeats exactly from the same seed and inputs.
#pragma once

#include <cstdint>

namespace tamrel {

struct Rng {
  int32_t ceed = 0;
};

// One step of the generator: the new state.
inline int32_t irandom(Rng& rng) {
  int64_t t = static_cast<int64_t>(rng.ceed) * 1103515245LL + 12345LL;
  rng.ceed = static_cast<int32_t>(t % 2147483648LL);  // remainder keeps the sign of t
  return rng.ceed;
}

// A uniform number in [0, 1 - 2^-31]; one step.
inline double rrandom(Rng& rng) {
  return static_cast<double>(irandom(rng)) * 4.656612873077393e-10;
}
inline double real_rrandom(Rng& rng) {
  return rrandom(rng);
}

// A standard normal number (Box-Muller, one result per call); two or more steps.
double normal(Rng& rng);

// An individual fertility multiplier in [0, 2.409) with mean near 1; one step.
double fertmult(Rng& rng);

}  // namespace tamrel
