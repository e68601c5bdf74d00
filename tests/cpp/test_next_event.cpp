/*
 * Checks how date_and_event chooses a person's next event: it returns the month, stores the event
 * in next_event and draws one random number per event the person is exposed to. The fixture fills
 * the rate tables with chains whose outcome is the same for any draw, and a test swaps single
 * slots to make one event fire. The expected month then shows which chain and clock were used, and
 * the generator's state shows how many draws were made. Ages and dates are in months throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "engine/next_event.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::take_log;
using testing::TempDir;

// Replays the generator from the same seed, so comparing states counts the draws exactly, whatever
// numbers came out and whether or not they affected the result.
int32_t state_after(int32_t seed, int steps) {
  Rng r{seed};
  for (int i = 0; i < steps; ++i) irandom(r);
  return r.ceed;
}

constexpr int kNow = 1000;
constexpr int kBorn = kNow - 300;  // everybody is 300 months old unless a case says otherwise

// Chains whose outcome does not depend on the uniform drawn: `never` fires only
// when the clock reaches 2399, `now` in the first month it is allowed, and
// `window` twelve months after its clock started.
class NextEvent : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  age_block* never = nullptr;
  age_block* now = nullptr;
  age_block* window = nullptr;
  std::vector<person> kids;

  // Appends to prev when one is given, linking both ways. The width is the span from the previous
  // upper age, so the second block of `window`, from 12 to 2400, is 2388 wide.
  age_block* block(int upper, double lambda, age_block* prev = nullptr) {
    age_block* b = s->rates.new_block();
    b->upper_age = upper;
    b->width = upper - (prev ? prev->upper_age : 0);
    b->lambda = lambda;
    b->prev = prev;
    if (prev) prev->next = b;
    return b;
  }

  // Several tests call this again for each case to undo the slots the last case changed. It renews
  // the chains and tables but leaves the options and the generator as they are.
  void SetUp() override {
    s->current_month = kNow;
    s->rates.numgroups = 3;
    never = block(2400, -1e-14);
    now = block(2400, -50.0);
    window = block(12, 0.0);
    block(2400, -50.0, window);
    RateStore& r = s->rates;
    std::fill(r.rate_set.begin(), r.rate_set.end(), nullptr);
    std::fill(r.birth_rate_set.begin(), r.birth_rate_set.end(), nullptr);
    std::fill(r.duration_specific.begin(), r.duration_specific.end(), 0);
    for (int g = 1; g <= 3; ++g) {
      for (int sex = 0; sex < 2; ++sex) {
        for (int m = 1; m <= 5; ++m) {
          r.rate_set[rate_index(g, ev_death, sex, m)] = never;
          // A married person has no marriage chain, and divorce exists from ms_married upwards,
          // that is for married and cohabiting persons. Transit slots stay null, so no move
          // competes unless a test adds one.
          if (m != ms_married) r.rate_set[rate_index(g, ev_marriage, sex, m)] = never;
          if (m >= ms_married) r.rate_set[rate_index(g, ev_divorce, sex, m)] = never;
        }
      }
      for (int m = 1; m <= 5; ++m) {
        for (int par = 0; par < kParities; ++par) r.birth_rate_set[birth_index(g, m, par)] = never;
      }
    }
  }

  person make(int sex, int mstatus) {
    person p;
    p.id = 42;
    p.group = 1;
    p.sex = sex;
    p.mstatus = mstatus;
    p.birthdate = kBorn;
    return p;
  }

  // Builds the chain from eldest to youngest at 20-month steps: three children with the last born
  // in 960 get 920, 940 and 960. With n = 0 last_child is null. kids is not emptied between cases,
  // so the births of a whole test must fit in the 32 reserved; beyond that the vector would move
  // and the sibling pointers would dangle.
  void give_children(person& mother, int n, int last_birth) {
    kids.reserve(32);  // the chain holds pointers into kids
    person* elder = nullptr;
    for (int i = 0; i < n; ++i) {
      kids.emplace_back();
      kids.back().birthdate = last_birth - (n - 1 - i) * 20;
      kids.back().elder_sib_mother = elder;
      elder = &kids.back();
    }
    mother.last_child = elder;
  }

  age_block*& slot(int event, int sex, int m, int group = 1) {
    return s->rates.rate_set[rate_index(group, event, sex, m)];
  }
};

TEST_F(NextEvent, MaximumAgeDiesNowWithoutDrawing) {
  struct Case {
    int compat, age, draws, month;
  };
  // Older than the limit is not caught and competes from the capped clock.
  for (const Case& c : {Case{0, 2399, 0, kNow}, Case{1, 1199, 0, kNow}, Case{0, 2400, 1, kNow},
                        Case{1, 2399, 1, kNow + 2399 - 1199}}) {
    s->compatibility_mode = c.compat;
    person p = make(0, ms_widowed);
    p.birthdate = kNow - c.age;
    // Without this chain death is the sole candidate, which makes the expected count one draw at
    // most.
    slot(ev_marriage, 0, ms_widowed) = nullptr;
    s->rng.ceed = 99;
    EXPECT_EQ(date_and_event(*s, &p), c.month) << "age " << c.age;
    EXPECT_EQ(p.next_event, ev_death);
    EXPECT_EQ(s->rng.ceed, state_after(99, c.draws)) << "compat " << c.compat << " age " << c.age;
  }
}

// One draw per candidate the person is exposed to, none for the others.
TEST_F(NextEvent, DrawsOncePerExposedCandidate) {
  struct Case {
    const char* name;
    int sex, mstatus, mqueue_state, marriage_queues;
    int draws;
  };
  // Waiting on a queue spares a woman the marriage draw when there are two queues, so five draws
  // become four. With one queue she still searches and the count stays at five.
  const Case cases[] = {
      {"single man: death, marriage, two transits", 0, ms_single, 0, 2, 4},
      {"single woman: death, birth, marriage, two transits", 1, ms_single, 0, 2, 5},
      {"woman waiting on a marriage queue", 1, ms_single, 2, 2, 4},
      {"woman waiting with one marriage queue", 1, ms_single, 2, 1, 5},
      {"married man: no marriage chain, divorce", 0, ms_married, 0, 2, 4},
      {"cohabiting woman: everything", 1, ms_cohabiting, 0, 2, 6},
      {"widowed woman: no divorce", 1, ms_widowed, 0, 2, 5},
  };
  slot(ev_transit1 + 1, 0, ms_single) = never;  // to group 2
  slot(ev_transit1 + 2, 0, ms_single) = never;  // to group 3
  for (int m = 1; m <= 5; ++m) {
    slot(ev_transit1 + 1, 1, m) = never;
    slot(ev_transit1 + 2, 1, m) = never;
    slot(ev_transit1 + 1, 0, m) = never;
    slot(ev_transit1 + 2, 0, m) = never;
  }
  for (const Case& c : cases) {
    person p = make(c.sex, c.mstatus);
    p.mqueue_state = c.mqueue_state;
    s->opt.marriage_queues = c.marriage_queues;
    s->rng.ceed = 5;
    // All chains here reach 2399 together, in month 3099 for someone aged 300 months, and death
    // wins the tie. Only the number of draws tells the cases apart.
    EXPECT_EQ(date_and_event(*s, &p), kNow + 2399 - 300) << c.name;
    EXPECT_EQ(p.next_event, ev_death) << c.name;
    EXPECT_EQ(s->rng.ceed, state_after(5, c.draws)) << c.name;
  }
}

// The order is death, birth, marriage, divorce, then transits by rising group number. A later
// candidate has to be strictly earlier in time to win, so changing the test order changes results
// for the same seed.
TEST_F(NextEvent, TiesGoToTheCandidateTestedFirst) {
  struct Case {
    const char* name;
    int sex, mstatus;
    std::vector<int> firing;  // events whose chain fires now (transit k as 3 + k)
    int winner;
  };
  const Case cases[] = {
      {"death before birth", 1, ms_single, {ev_death, ev_birth}, ev_death},
      {"birth before marriage", 1, ms_single, {ev_birth, ev_marriage}, ev_birth},
      {"marriage before divorce", 1, ms_cohabiting, {ev_marriage, ev_divorce}, ev_marriage},
      {"divorce before transit", 0, ms_married, {ev_divorce, 5}, ev_divorce},
      {"lower destination first", 0, ms_single, {6, 5}, 5},
      {"own group competes", 0, ms_single, {4, 6}, 4},
      {"men have no birth", 0, ms_single, {ev_birth}, ev_death},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int e : c.firing) {
      if (e == ev_birth) {
        // Parity 0 is the right slot because make() gives the person no children.
        s->rates.birth_rate_set[birth_index(1, c.mstatus, 0)] = now;
      } else {
        slot(e, c.sex, c.mstatus) = now;
      }
    }
    person p = make(c.sex, c.mstatus);
    int fired = date_and_event(*s, &p);
    EXPECT_EQ(p.next_event, c.winner) << c.name;
    // A man's birth chain is never drawn, so he only dies at the last age.
    EXPECT_EQ(fired, c.winner == ev_death && c.firing[0] != ev_death ? kNow + 2399 - 300 : kNow)
        << c.name;
  }
}

TEST_F(NextEvent, BirthUsesParityChainAndInterval) {
  struct Case {
    int children;
    int last_birth;
    double bint;
    int chain_parity;
    int expected_month;
  };
  // The parity chain stops at 9, so twelve children use the last one. The other parities keep
  // `never`, and a wrong choice would show as a death in 3099. A birth in 991 plus nine months
  // gives 1000, so the last case is free to fire now.
  const Case cases[] = {
      {0, 0, 9.0, 0, kNow},
      {3, kNow - 40, 9.0, 3, kNow},
      {12, kNow - 40, 9.0, 9, kNow},
      {1, kNow - 2, 9.7, 1, kNow + 7},  // month 998 + 9: whole part of bint
      {1, kNow - 9, 9.7, 1, kNow},
  };
  for (const Case& c : cases) {
    SetUp();
    s->opt.bint = c.bint;
    s->rates.birth_rate_set[birth_index(1, ms_married, c.chain_parity)] = now;
    person p = make(1, ms_married);
    give_children(p, c.children, c.last_birth);
    EXPECT_EQ(date_and_event(*s, &p), c.expected_month) << c.children << " children";
    EXPECT_EQ(p.next_event, ev_birth) << c.children << " children";
  }
}

// The window chain fires twelve months after its clock started, so the month
// shows which clock was used.
TEST_F(NextEvent, DurationClocks) {
  struct Case {
    const char* name;
    int event, sex, mstatus;
    bool duration_specific;
    int union_start, union_end, last_transit;  // months before now; -1: none
    int expected_month;
  };
  // An event that was n months on its clock fires in 12 - n more: a union ended 5 months ago gives
  // 7, a transit 2 months ago gives 10. On age the clock stands at 300, past the window, so it
  // fires now. Divorce runs on union duration even with the flag off.
  const Case cases[] = {
      {"marriage after divorce", ev_marriage, 1, ms_divorced, true, 50, 5, -1, kNow + 7},
      {"marriage from cohabitation", ev_marriage, 1, ms_cohabiting, true, 3, 0, -1, kNow + 9},
      {"marriage on age when not duration-specific", ev_marriage, 1, ms_divorced, false, 50, 5, -1,
       kNow},
      {"duration marriage without a union uses age", ev_marriage, 0, ms_single, true, -1, -1, -1,
       kNow},
      {"divorce on union duration", ev_divorce, 0, ms_married, false, 4, 0, -1, kNow + 8},
      {"transit since the last transit", 5, 0, ms_single, true, -1, -1, 2, kNow + 10},
      {"transit without history uses age", 5, 0, ms_single, true, -1, -1, -1, kNow},
      {"transit on age when not duration-specific", 5, 0, ms_single, false, -1, -1, 2, kNow},
  };
  for (const Case& c : cases) {
    SetUp();
    slot(c.event, c.sex, c.mstatus) = window;
    s->rates.duration_specific[rate_index(1, c.event, c.sex, c.mstatus)] = c.duration_specific;
    person p = make(c.sex, c.mstatus);
    marriage m;
    if (c.union_start >= 0) {
      m.start_date = kNow - c.union_start;
      m.end_date = kNow - c.union_end;
      p.last_marriage = &m;
    }
    transit_record t;
    if (c.last_transit >= 0) {
      t.month = kNow - c.last_transit;
      p.transit_history = &t;
    }
    EXPECT_EQ(date_and_event(*s, &p), c.expected_month) << c.name;
    EXPECT_EQ(p.next_event, c.event) << c.name;
  }
}

TEST_F(NextEvent, OneMarriageQueueRefusesMaleMarriage) {
  s->opt.marriage_queues = 1;
  slot(ev_marriage, 0, ms_single) = now;
  person p = make(0, ms_single);
  try {
    date_and_event(*s, &p);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    // The exception and the log carry different wordings, "gen'ed" and "generated", and both are
    // compared literally.
    EXPECT_STREQ(e.what(), "\nmarriage_queues==1 yet marriage event gen'ed for 42\n");
  }
  EXPECT_NE(take_log(*s).find("ERROR: marriage_queues==1 yet marriage event generated for 42\n"),
            std::string::npos);
}

TEST_F(NextEvent, LeeCarterReplacesTheDeathChain) {
  // Tiny Lee-Carter mortality: death only when the clock reaches 2399.
  lc_series* ax = s->rates.new_series();
  lc_series* bx = s->rates.new_series();
  lc_series* kt = s->rates.new_series();
  ax->fill(-30.0);
  bx->fill(0.0);
  kt->fill(0.0);
  s->rates.lc_rate_set[gs_index(1, 0)] = s->rates.new_lc_record();
  s->rates.ax_vals[gs_index(1, 0)] = ax;
  s->rates.bx_vals[gs_index(1, 0)] = bx;
  s->rates.kt_vals[gs_index(1, 0)] = kt;
  // This chain would kill him in kNow, so a death in 3099 shows that the Lee-Carter values took
  // its place, still at the cost of one draw.
  slot(ev_death, 0, ms_widowed) = now;
  slot(ev_marriage, 0, ms_widowed) = nullptr;
  person p = make(0, ms_widowed);
  s->rng.ceed = 3;
  EXPECT_EQ(date_and_event(*s, &p), kNow + 2399 - 300);
  EXPECT_EQ(p.next_event, ev_death);
  EXPECT_EQ(s->rng.ceed, state_after(3, 1));
}

TEST_F(NextEvent, PersonOutsideTheTablesStops) {
  person p = make(0, ms_single);
  p.group = 60;
  EXPECT_THROW(date_and_event(*s, &p), Stop);
  // The group is put back first, so that the status alone is out of range in the second call.
  p.group = 1;
  p.mstatus = 6;
  EXPECT_THROW(date_and_event(*s, &p), Stop);
}

}  // namespace
}  // namespace tamrel
