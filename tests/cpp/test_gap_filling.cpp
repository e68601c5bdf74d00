/*
 * Checks how fill_rate_gaps completes a rate store: the group count is raised to that of the
 * initial population, and empty slots receive the address of an existing chain or of a default
 * one. Chains are shared, not duplicated, so the tests compare pointers to tell where a filled
 * slot got its rates. They plant chains through slot and births, run the filling once, then read
 * back the slots, the duration flags and the log. Failure shows as Stop for too many groups and as
 * -1 for an inconsistent Lee-Carter set.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "rates/gap_filling.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::take_log;
using testing::TempDir;

class GapFilling : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  // Bound to the Sim above it, so the two must stay declared in this order.
  RateStore& r = s->rates;

  // The log level is set without naming a Sim, so it would outlast the test if TearDown did not
  // put it back.
  void SetUp() override { tamrel_set_file_log_level(10); }
  void TearDown() override { tamrel_set_file_log_level(20); }

  // The default chain is one block from birth to 2400 months. A test that links several blocks
  // must correct width, which starts equal to the upper age.
  age_block* chain(double lambda, int upper = 2400) {
    age_block* b = r.new_block();
    b->upper_age = b->width = upper;
    b->lambda = lambda;
    return b;
  }
  age_block*& slot(int group, int event, int sex, int m) {
    return r.rate_set[rate_index(group, event, sex, m)];
  }
  age_block*& births(int group, int m, int parity) {
    return r.birth_rate_set[birth_index(group, m, parity)];
  }
  int& flag(int group, int event, int sex, int m) {
    return r.duration_specific[rate_index(group, event, sex, m)];
  }
  std::string run() {
    EXPECT_EQ(fill_rate_gaps(*s), 1);
    return take_log(*s);
  }
};

TEST_F(GapFilling, HigherGroupsShareGroupOneChains) {
  r.numgroups = 1;
  s->pop.numgroups_in_ipop = 3;
  age_block* death = chain(-0.001);
  age_block* birth = chain(-0.01);
  slot(1, ev_death, 0, ms_single) = death;
  births(1, ms_married, 0) = birth;
  std::string log = run();
  EXPECT_EQ(r.numgroups, 3);
  // The larger of 1 and 3 wins, so groups 2 and 3 come into being without rates of their own and
  // take group 1's. The single men's chain also serves the other statuses, and the parity 0 birth
  // chain reaches parity 9.
  for (int g = 2; g <= 3; ++g) {
    for (int m = ms_single; m <= ms_cohabiting; ++m) {
      EXPECT_EQ(slot(g, ev_death, 0, m), death) << g << " " << m;
    }
    EXPECT_EQ(births(g, ms_married, 0), birth);
    EXPECT_EQ(births(g, ms_married, 9), birth);
  }
  EXPECT_NE(log.find("Simulation will have 1 groups\nInitial population has 3 groups\n"
                     "Simulation will have 3 groups after reconciliation\n"),
            std::string::npos);
  EXPECT_NE(log.find("after warn_about_rates in fill_rate_gaps\n"), std::string::npos);
}

TEST_F(GapFilling, MoreThan59GroupsStops) {
  s->pop.numgroups_in_ipop = 60;
  EXPECT_THROW(fill_rate_gaps(*s), Stop);
}

// Within group 1 a chain spreads across statuses; above it only from the group below.
TEST_F(GapFilling, DeathChainsSpreadByStatusThenByGroup) {
  r.numgroups = 2;
  age_block* men = chain(-0.001);
  age_block* women1 = chain(-0.002);
  age_block* women1_widowed = chain(-0.003);
  age_block* women2 = chain(-0.004);
  slot(1, ev_death, 0, ms_single) = men;
  slot(1, ev_death, 1, ms_single) = women1;
  slot(1, ev_death, 1, ms_widowed) = women1_widowed;
  slot(2, ev_death, 1, ms_single) = women2;
  run();
  for (int m = ms_single; m <= ms_cohabiting; ++m) EXPECT_EQ(slot(1, ev_death, 0, m), men) << m;
  // In group 1 the last chain met is carried along: divorced takes the single chain, while married
  // takes the widowed one.
  EXPECT_EQ(slot(1, ev_death, 1, ms_divorced), women1);
  EXPECT_EQ(slot(1, ev_death, 1, ms_married), women1_widowed);
  // Group 2 has its own single chain, yet its divorced slot takes group 1's divorced chain: above
  // group 1 the source is the same status one group down, not a neighbouring status.
  EXPECT_EQ(slot(2, ev_death, 1, ms_divorced), women1);
  EXPECT_EQ(slot(2, ev_death, 1, ms_widowed), women1_widowed);
  EXPECT_EQ(slot(2, ev_death, 1, ms_single), women2);
}

TEST_F(GapFilling, EmptyStoreGetsDefaultsAndWarnings) {
  r.numgroups = 2;
  std::string log = run();
  const age_block* general = slot(1, ev_death, 0, ms_single);
  const age_block* birth = births(1, ms_married, 0);
  ASSERT_NE(general, nullptr);
  ASSERT_NE(birth, nullptr);
  // The defaults are tiny but not zero. Death, marriage and divorce slots share this one block,
  // while births have a block of their own.
  EXPECT_EQ(general->lambda, -1e-14);
  EXPECT_EQ(birth->lambda, -1e-13);
  for (const age_block* d : {general, birth}) {
    EXPECT_EQ(d->upper_age, 2400);
    EXPECT_EQ(d->width, 2400);
    EXPECT_EQ(d->multiplier, Mult::usenullmult);
    EXPECT_EQ(d->next, nullptr);
  }

  for (int g = 1; g <= 2; ++g) {
    for (int sex = 0; sex < 2; ++sex) {
      for (int m = ms_single; m <= ms_cohabiting; ++m) {
        EXPECT_NE(slot(g, ev_death, sex, m), nullptr);
        for (int p = 0; p < kParities; ++p) EXPECT_NE(births(g, m, p), nullptr);
      }
      for (int m : {ms_single, ms_divorced, ms_widowed}) {
        EXPECT_EQ(slot(g, ev_marriage, sex, m), general);
      }
      // Slots for an event that does not apply to a status stay null: marriage for the married and
      // cohabiting, divorce for the single. The transition checked below gets no default either.
      EXPECT_EQ(slot(g, ev_marriage, sex, ms_married), nullptr);
      EXPECT_EQ(slot(g, ev_marriage, sex, ms_cohabiting), nullptr);
      EXPECT_EQ(slot(g, ev_divorce, sex, ms_single), nullptr);
      EXPECT_EQ(slot(g, ev_divorce, sex, ms_married), general);
      EXPECT_EQ(slot(g, ev_divorce, sex, ms_cohabiting), general);
      EXPECT_EQ(slot(g, ev_transit1 + 1, sex, ms_single), nullptr);
      EXPECT_EQ(slot(g, ev_death, sex, ms_null), nullptr);
    }
  }
  for (const char* text : {
           "\n checking rates for sanity\n",
           "   ***NO BIRTH RATES specified for parity 0 married femalesof ANY group \n",
           "   ***NO MARRIAGE RATES for for  SINGLE male of ANY group\n\n",
           "   ***NO MARRIAGE RATES for for  SINGLE female of ANY group\n\n",
           "   ***NO  DEATH RATES specified for  SINGLE males \n   ***of ANY group This is unusual "
           "-- are you SURE you know \n   ***what you're doing\n\n",
           "done with warn_About_Rates..\n",
       }) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(log.find("CHECKING"), std::string::npos) << "defaults are not listed";
}

TEST_F(GapFilling, BirthChainsOfGroupOne) {
  r.numgroups = 1;
  age_block* p0 = chain(-0.01);
  age_block* p2 = chain(-0.02);
  births(1, ms_single, 0) = p0;
  births(1, ms_single, 2) = p2;
  std::string log = run();
  // A gap takes the chain of the nearest lower parity: 1 takes parity 0's, and 3 upwards take
  // parity 2's.
  EXPECT_EQ(births(1, ms_single, 1), p0);
  for (int p = 3; p < kParities; ++p) EXPECT_EQ(births(1, ms_single, p), p2) << p;
  // Divorced women start from the single parity-0 chain, married women from the default.
  for (int p = 0; p < kParities; ++p) EXPECT_EQ(births(1, ms_divorced, p), p0) << p;
  EXPECT_EQ(births(1, ms_married, 0)->lambda, -1e-13);
  EXPECT_EQ(births(1, ms_cohabiting, 0), births(1, ms_married, 0));
  // Births for single women do not silence the warning, which is about married women at parity 0.
  EXPECT_NE(log.find("NO BIRTH RATES specified"), std::string::npos);
}

TEST_F(GapFilling, DurationFlagsTravelWithCopiedChains) {
  r.numgroups = 3;
  age_block* single = chain(-0.01);
  age_block* own = chain(-0.02);
  slot(1, ev_marriage, 1, ms_single) = single;
  flag(1, ev_marriage, 1, ms_single) = 1;
  slot(2, ev_marriage, 1, ms_divorced) = own;
  std::string log = run();
  for (int g = 1; g <= 3; ++g) {
    for (int m : {ms_single, ms_divorced, ms_widowed}) {
      // A flag is copied together with its chain. Group 1 spreads its flagged single chain to
      // divorced and widowed; group 2 keeps its own divorced chain with flag 0, and group 3
      // inherits that pair, not group 1's.
      bool own_chain = g >= 2 && m == ms_divorced;
      EXPECT_EQ(slot(g, ev_marriage, 1, m), own_chain ? own : single) << g << " " << m;
      // Group 3 copies group 2's unflagged chain for divorced women.
      EXPECT_EQ(flag(g, ev_marriage, 1, m), own_chain ? 0 : 1) << g << " " << m;
    }
    EXPECT_EQ(flag(g, ev_marriage, 0, ms_single), 0);
  }
  EXPECT_NE(log.find("group 1 duration-specific event marriage sex female ms divorced\n"),
            std::string::npos);
  EXPECT_NE(log.find("group 3 duration-specific event marriage sex female ms widowed\n"),
            std::string::npos);
  EXPECT_EQ(log.find("group 3 duration-specific event marriage sex female ms divorced\n"),
            std::string::npos);
}

TEST_F(GapFilling, OneMarriageQueueDropsMaleMarriageRates) {
  struct Case {
    int rate_sex;
    bool dropped;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    auto sim = make_sim("queues.log");
    RateStore& rs = sim->rates;
    rs.numgroups = 2;
    sim->opt.marriage_queues = 1;
    age_block* rates = rs.new_block();
    rates->upper_age = rates->width = 2400;
    rates->lambda = -0.01;
    rs.rate_set[rate_index(1, ev_marriage, c.rate_sex, ms_single)] = rates;
    // This male slot is filled in both cases. It does not bring the warning by itself, but when
    // men's rates are dropped it is cleared too, which is why the loop below starts at group 0.
    rs.rate_set[rate_index(0, ev_marriage, 0, ms_cohabiting)] = rates;
    ASSERT_EQ(fill_rate_gaps(*sim), 1);
    std::string log = take_log(*sim, "queues.log");
    const char* warning =
        "WARNING: WARNING marriage_queues==1  yet marriage rates are                         "
        "specified for unmarried males THESE RATES WILL BE IGNORED.\n";
    EXPECT_EQ(log.find(warning) != std::string::npos, c.dropped) << c.rate_sex;
    for (int g = 0; g <= 2; ++g) {
      for (int m = ms_single; m <= ms_cohabiting; ++m) {
        if (c.dropped) {
          EXPECT_EQ(rs.rate_set[rate_index(g, ev_marriage, 0, m)], nullptr);
        }
      }
    }
    if (!c.dropped) {
      EXPECT_NE(rs.rate_set[rate_index(1, ev_marriage, 0, ms_single)], nullptr);
      EXPECT_EQ(rs.rate_set[rate_index(2, ev_marriage, 1, ms_single)], rates);
    }
  }
}

TEST_F(GapFilling, ListsChainsAndZeroWidthBlocks) {
  r.numgroups = 1;
  age_block* a = chain(-0.5, 600);
  age_block* b = chain(-0.25, 600);
  // The widths along the chain add up to 600 + 0 + 1800 = 2400. This middle block ends at 600,
  // where the first one does, and spans no time, so it gets its own entry in the log.
  b->width = 0;
  age_block* c = chain(-0.01, 2400);
  c->width = 1800;
  a->next = b;
  b->next = c;
  slot(1, ev_transit1 + 1, 1, ms_married) = a;
  std::string log = run();
  EXPECT_NE(log.find(" CHECKING: group: 1 - transit2  - female - married - upperAge: 600\n"),
            std::string::npos);
  EXPECT_NE(log.find("* \n\n* group: 1 event: 5, transit2  sex:1, female mstatus:4, married,  \n"
                     "* upper age: 600  has rate with zero duration\n* crnt->width: 0 ; "
                     "crnt->lambda: -0.2500\n"),
            std::string::npos);
  EXPECT_NE(log.find("  crnt->mu  0.0000, crnt->modified_lambda: 0.000000* \n\n"),
            std::string::npos);
  EXPECT_EQ(log.find("CHECKING: group: 1 - death"), std::string::npos);
}

TEST_F(GapFilling, InconsistentLeeCarterSetFailsBeforeDefaults) {
  r.numgroups = 1;
  lc_record* rec = r.new_lc_record();
  // A start year together with the three k values claims both forms of the set at once, which is
  // refused. The death slot still being null shows that the check runs before the death defaults
  // are stored.
  rec->have_ax = rec->have_bx = rec->have_start_year = 1;
  rec->have_k_val = rec->have_k_mean = rec->have_k_sd = 1;
  r.lc_rate_set[gs_index(1, 0)] = rec;
  EXPECT_EQ(fill_rate_gaps(*s), -1);
  EXPECT_EQ(slot(1, ev_death, 1, ms_single), nullptr);
  EXPECT_NE(take_log(*s).find("ERROR: ERROR. inconsistent specifiation for LC rate set\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tamrel
