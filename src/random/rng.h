// The run's random stream: a 31-bit linear congruential generator whose whole
// state is one integer. Every random decision of a run draws from it in a
// fixed order, so a run repeats exactly from the same seed and inputs.
#pragma once

#include <array>
#include <cstddef>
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

// The uniform number in [0, 1 - 2^-31] that a state stands for.
inline double uniform_of(int32_t state) {
  return static_cast<double>(state) * 4.656612873077393e-10;
}

// A uniform number in [0, 1 - 2^-31]; one step.
inline double rrandom(Rng& rng) {
  return uniform_of(irandom(rng));
}
inline double real_rrandom(Rng& rng) {
  return rrandom(rng);
}

namespace stream_jumps {

constexpr uint64_t kMask = 0x7fffffff;

// x -> a x + c modulo 2^31: the generator's step applied k times. The
// multipliers and increments are below 2^31.
struct Jump {
  uint32_t a;
  uint32_t c;
};

// kJumps[k] is k steps, for k = 0 to 64.
constexpr std::array<Jump, 65> make_jumps() {
  std::array<Jump, 65> j{};
  j[0] = Jump{1, 0};
  for (std::size_t k = 1; k < j.size(); ++k) {
    j[k].a = static_cast<uint32_t>((uint64_t{j[k - 1].a} * 1103515245u) & kMask);
    j[k].c = static_cast<uint32_t>((uint64_t{j[k - 1].c} * 1103515245u + 12345u) & kMask);
  }
  return j;
}
inline constexpr std::array<Jump, 65> kJumps = make_jumps();

// For a state of 0 or more. Only the low 31 bits of the product are kept, and
// a 32-bit product (wrapping) gives them as well, in fewer instructions.
inline int32_t jump(const Jump& j, int32_t state) {
  return static_cast<int32_t>((j.a * static_cast<uint32_t>(state) + j.c) & kMask);
}

}  // namespace stream_jumps

// The stream's next states, computed several at a time for loops that draw
// many numbers in a row (the marriage market's sample). k steps of the
// generator are again an affine map modulo 2^31, so each of the next 64
// states comes from the current one without waiting on the others; they come
// out exactly as successive irandom calls would give them. The stream is
// advanced by the states taken, no further, when the object goes out of
// scope; nothing else may draw from the stream meanwhile.
class StreamAhead {
 public:
  explicit StreamAhead(Rng& rng) : rng_(rng), state_(rng.ceed) {}
  ~StreamAhead() { rng_.ceed = state_; }
  StreamAhead(const StreamAhead&) = delete;
  StreamAhead& operator=(const StreamAhead&) = delete;

  double next_uniform() {
    if (pos_ == kStates) refill();
    state_ = states_[pos_++];
    return uniform_of(state_);
  }

  // The states not taken yet of the current block (at least one), for loops
  // that work on many at once; `take` then takes the first `taken` of them.
  const int32_t* block() {
    if (pos_ == kStates) refill();
    return states_ + pos_;
  }
  int block_size() const { return kStates - pos_; }
  void take(int taken) {
    pos_ += taken;
    if (taken > 0) state_ = states_[pos_ - 1];
  }
  static constexpr int kBlock = 64;

 private:
  static constexpr int kStates = kBlock;
  void refill() {
    if (state_ < 0) {
      // irandom's remainder keeps the sign of a negative product: step by step.
      Rng r{state_};
      for (int32_t& x : states_) x = irandom(r);
    } else {
      // From a state of 0 or more the remainder is the mask, an affine map.
      using stream_jumps::jump;
      constexpr auto& j = stream_jumps::kJumps;
      static_assert(j.size() == kStates + 1, "one jump per state ahead");
      // Each state straight from the current one: no state waits on another.
      for (int i = 0; i < kStates; ++i) states_[i] = jump(j[i + 1], state_);
    }
    pos_ = 0;
  }

  Rng& rng_;
  int32_t state_;
  int pos_ = kStates;
  int32_t states_[kStates];
};

// A standard normal number (Box-Muller, one result per call); two or more steps.
double normal(Rng& rng);

// An individual fertility multiplier in [0, 2.409) with mean near 1; one step.
double fertmult(Rng& rng);

}  // namespace tamrel
