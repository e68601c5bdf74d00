// Birth and transit targets: the number of events the segment's rates would
// give the population at the segment start, and the factor that meets a target.
#include "rates/targets.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "state/sim.h"

namespace tamrel {

namespace {

bool valid_group(int g) {
  return g >= 1 && g < MAXGROUPS;
}

// Truncation toward zero, kept inside the int range for absurd totals.
int truncate_count(double x) {
  if (!(x > -2147483648.0)) return INT_MIN;
  if (x >= 2147483647.0) return INT_MAX;
  return static_cast<int>(x);
}

}  // namespace

int get_expected_number_of_births(Sim& s, int group) {
  // Women by age, parity and marital status: count[(age * 10 + parity) * 6 + mstatus].
  std::vector<int32_t> count(static_cast<size_t>(MAXUMONTHS) * kParities * kMstatus, 0);
  if (valid_group(group)) {
    for (const person& p : s.pop.persons) {
      if (p.deathdate != 0 || p.sex != 1 || p.group != group) continue;
      const int age = s.age_of(p);
      if (age < 0 || age >= MAXUMONTHS || p.mstatus < 0 || p.mstatus >= kMstatus) continue;
      const int parity = std::min(parity_of(p), kParities - 1);
      ++count[(static_cast<size_t>(age) * kParities + parity) * kMstatus + p.mstatus];
    }
  }
  tamrel_logf(s.log, 10, "expected number of births for group %d\n", group);

  double sum = 0.0;
  if (valid_group(group)) {
    std::vector<double> hazard(MAXUMONTHS);
    for (int q = 0; q < kParities; ++q) {
      for (int m = 1; m < kMstatus; ++m) {
        fill_in_rates(hazard.data(), s.rates.birth_rate_set[birth_index(group, m, q)]);
        for (int a = 1; a < MAXUMONTHS; ++a) {
          sum += count[(static_cast<size_t>(a) * kParities + q) * kMstatus + m] * hazard[a];
        }
      }
    }
  }
  const int result = truncate_count(s.opt.duration_of_segment * sum);
  tamrel_logf(s.log, 10, "expected number of births %d \n", result);
  return result;
}

int get_expected_number_of_transits(Sim& s, int group, int dest) {
  // Person-months of exposure by age, sex and marital status:
  // count[(age * 2 + sex) * 6 + mstatus]. Each person adds one month at every
  // age of the segment ahead; a running difference array keeps that linear in
  // the population rather than in population times duration.
  const size_t cells = static_cast<size_t>(MAXUMONTHS + 1) * kSexes * kMstatus;
  std::vector<int32_t> count(cells, 0);
  auto cell = [](int age, int sex, int m) {
    return (static_cast<size_t>(age) * kSexes + sex) * kMstatus + m;
  };
  const int duration = s.opt.duration_of_segment;
  if (valid_group(group) && duration > 0) {
    for (const person& p : s.pop.persons) {
      if (p.deathdate != 0 || p.group != group) continue;
      if (p.sex < 0 || p.sex >= kSexes || p.mstatus < 0 || p.mstatus >= kMstatus) continue;
      const int a0 = s.age_of(p);
      const long first = std::max(a0, 0);
      const long last = std::min(static_cast<long>(a0) + duration - 1, long{MAXUMONTHS - 1});
      if (first > last) continue;
      ++count[cell(static_cast<int>(first), p.sex, p.mstatus)];
      --count[cell(static_cast<int>(last) + 1, p.sex, p.mstatus)];
    }
    for (int a = 1; a < MAXUMONTHS; ++a) {
      for (int sex = 0; sex < kSexes; ++sex) {
        for (int m = 0; m < kMstatus; ++m) count[cell(a, sex, m)] += count[cell(a - 1, sex, m)];
      }
    }
  }
  tamrel_logf(s.log, 10, "computing expected number of migrations from group %d dest %d\n", group,
              dest);

  double sum = 0.0;
  if (valid_group(group) && dest >= 1 && dest + 3 < kEvents && duration > 0) {
    std::vector<double> hazard(MAXUMONTHS);
    for (int sex = 0; sex < kSexes; ++sex) {
      for (int m = 1; m < kMstatus; ++m) {
        fill_in_rates(hazard.data(), s.rates.rate_set[rate_index(group, 3 + dest, sex, m)]);
        for (int a = 1; a < MAXUMONTHS; ++a) sum += count[cell(a, sex, m)] * hazard[a];
      }
    }
  }
  const int result = truncate_count(sum);
  tamrel_logf(s.log, 10, "expected number of transits %d \n", result);
  return result;
}

void compute_target_adjustments(Sim& s) {
  RateStore& st = s.rates;
  const int ng = std::min<int>(st.numgroups, MAXGROUPS - 1);
  for (int g = 1; g <= ng; ++g) {
    const int target = st.birth_target[g];
    if (target > 0) {
      tamrel_logf(s.log, 10, "group %d target %d\n", g, target);
      const int expected = get_expected_number_of_births(s, g);
      if (expected < 1) {
        char message[1024];
        std::snprintf(message, sizeof message,
                      "ERROR birthtarget is set BUT  group %d has 0 or fewer expected births. This "
                      "could result from the init pop having no females of childbearing age. "
                      "Disable birthtarget for this group if you want results.",
                      g);
        logmsg(s.log, "%s\n", message);
        stop("-1 fill-rate-gaps - Birthtarget is set But grou .......");
      }
      st.birth_adjust[g] = static_cast<double>(target) / static_cast<double>(expected);
      tamrel_logf(s.log, 10, "group %d expected number %d target %d adjust %lf  \n", g, expected,
                  target, st.birth_adjust[g]);
    }

    for (int d = 1; d <= ng; ++d) {
      const int ttarget = st.transit_target[pair_index(g, d)];
      if (ttarget <= 0) continue;
      tamrel_logf(s.log, 10, "group %d dest %d target %d\n", g, d, ttarget);
      int expected = get_expected_number_of_transits(s, g, d);
      if (expected != 0 && s.pop.size_of_pop[g] < expected) {
        tamrel_logf(s.log, 10, "number of migrants cannot exceed pop. base\n");
        expected = s.pop.size_of_pop[g];
      }
      // A cap down to an empty group leaves nothing to scale, like an expected 0.
      if (expected <= 0) {
        tamrel_logf(s.log, 10, "rate and/or pop at risk of transit from %d to %d is 0\n", g, d);
        tamrel_logf(s.log, 10, "no increase possible\n");
        continue;
      }
      // The factor is kept for the record and the segment summary; transit
      // hazards are scaled by the rate factors and the individual multiplier only.
      st.transit_adjust[pair_index(g, d)] =
          static_cast<double>(ttarget) / static_cast<double>(expected);
      tamrel_logf(s.log, 10, "group %d dest %d expected number %d target %d adjust %lf \n", g, d,
                  expected, ttarget, st.transit_adjust[pair_index(g, d)]);
    }
  }
}

}  // namespace tamrel
