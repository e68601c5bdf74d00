#include "random/rng.h"

#include <cmath>

namespace tamrel {

double normal(Rng& rng) {
  double u1 = rrandom(rng);
  double u2 = rrandom(rng);
  while (u2 == 0.0) u2 = rrandom(rng);
  // The ten-digit constant (not full-precision pi) is part of the stream's behaviour.
  return std::sqrt(-2.0 * std::log(u2)) * std::sin(3.141592654 * (u1 + u1));
}

double fertmult(Rng& rng) {
  double u = rrandom(rng);
  return ((1.995 * u - 1.764) * u + 2.178) * u;
}

}  // namespace tamrel
