#include <gtest/gtest.h>

#include "random/rng.h"

namespace tamrel {
namespace {

TEST(Rng, SeedZeroAndOneStreams) {
  struct Case {
    int32_t seed;
    int32_t first;
    int32_t second;
  };
  for (const Case& c : {Case{0, 12345, 1406932606}, Case{1, 1103527590, 377401575}}) {
    Rng rng{c.seed};
    EXPECT_EQ(irandom(rng), c.first) << "seed " << c.seed;
    EXPECT_EQ(irandom(rng), c.second) << "seed " << c.seed;
  }
}

TEST(Rng, UniformIsStateTimesTwoToMinus31) {
  Rng a{0};
  EXPECT_DOUBLE_EQ(rrandom(a), 5.748588591814041e-6);
  Rng b{1};
  EXPECT_DOUBLE_EQ(rrandom(b), 0.5138700781390071);
  Rng c{1};
  EXPECT_EQ(real_rrandom(c), 0.5138700781390071);
  EXPECT_EQ(c.ceed, 1103527590);
}

TEST(Rng, NormalFromSeedOneUsesTwoSteps) {
  Rng rng{1};
  EXPECT_NEAR(normal(rng), -0.16230859068740064, 1e-12);
  EXPECT_EQ(rng.ceed, 377401575);
}

TEST(Rng, StatesStayInRange) {
  Rng rng{2147483647};
  for (int i = 0; i < 100000; ++i) {
    int32_t r = irandom(rng);
    ASSERT_GE(r, 0);
  }
}

TEST(Rng, FertmultPolynomial) {
  Rng rng{1};
  double u = 0.5138700781390071;
  EXPECT_DOUBLE_EQ(fertmult(rng), ((1.995 * u - 1.764) * u + 2.178) * u);
}

TEST(Rng, StreamAheadGivesTheStatesOfSuccessiveDraws) {
  // Seeds of both signs (a negative state steps one by one), the largest
  // state, and runs that end inside, at and past a block of look-ahead states.
  for (int32_t seed : {0, 1, 42, 2147483647, -5, -2147483647}) {
    for (int taken : {0, 1, 63, 64, 65, 200}) {
      Rng plain{seed};
      Rng ahead{seed};
      {
        StreamAhead stream(ahead);
        for (int i = 0; i < taken; ++i) {
          const double expected = rrandom(plain);
          ASSERT_EQ(stream.next_uniform(), expected) << seed << " draw " << i;
        }
      }
      EXPECT_EQ(ahead.ceed, plain.ceed) << seed << ": the stream advanced by " << taken;
    }
  }
}

TEST(Rng, StreamAheadBlocksTakenInPartsFollowTheStream) {
  // Parts of a block, a whole block and a single draw in between: every state
  // handed out is the next of the plain stream, and the stream ends advanced
  // by exactly the states taken.
  for (int32_t seed : {0, 42, 2147483647, -5}) {
    Rng plain{seed};
    Rng ahead{seed};
    {
      StreamAhead stream(ahead);
      for (int part : {1, 30, 33, 64, 5, 0, 70}) {
        const int32_t* states = stream.block();
        const int size = stream.block_size();
        ASSERT_GE(size, 1);
        const int taken = part < size ? part : size;
        for (int i = 0; i < taken; ++i) ASSERT_EQ(states[i], irandom(plain)) << seed;
        stream.take(taken);
        if (part == 0) {
          ASSERT_EQ(stream.next_uniform(), rrandom(plain)) << seed;
        }
      }
    }
    EXPECT_EQ(ahead.ceed, plain.ceed) << seed;
  }
}

}  // namespace
}  // namespace tamrel
