#include "events/agedif_targets.h"

#include <cmath>

#include "state/sim.h"

namespace tamrel {

namespace {

// Targets below this density are treated as unreachable and marked -1, so
// that the market only falls back on them when nothing better is on offer.
constexpr double kNegligibleTarget = 0.0001;
constexpr int kAdvantageOffset = 200;

inline int slot(int group, int k) {
  return group * kAgeDiffSlots + k;
}

// The husband's age advantage in whole years (truncated toward zero) + 200.
inline int advantage_slot(const person* husband, const person* wife) {
  return (wife->birthdate - husband->birthdate) / 12 + kAdvantageOffset;
}

double score_at(const MarketState& m, int group, int k) {
  return m.marriage_agetarget[slot(group, k)] -
         static_cast<double>(m.marriage_ageobs[slot(group, k)]) /
             (static_cast<double>(m.marriage_tots[group]) + 1.0);
}

}  // namespace

void initialize_marriage_targets(Sim& s) {
  MarketState& m = s.market;
  for (int g = 0; g < MAXGROUPS; ++g) {
    const float mean = s.opt.agedif_marriage_mean[g];
    const double sd = static_cast<double>(s.opt.agedif_marriage_sd[g]);
    const double c0 = 1.0 / std::sqrt(sd * sd * 6.283185308);
    double sum = 0.0;
    for (int k = 0; k < kAgeDiffSlots; ++k) {
      // The difference is taken in single precision, as the means are stored.
      const float diff = static_cast<float>(k - kAdvantageOffset) - mean;
      const double d = static_cast<double>(diff);
      const double p = std::exp(-(d * d) / (2.0 * sd * sd)) * c0;
      if (std::fabs(p) < kNegligibleTarget) {
        m.marriage_agetarget[slot(g, k)] = -1.0;
      } else {
        m.marriage_agetarget[slot(g, k)] = p;
        if (p > 0) sum += p;
      }
    }
    for (int k = 0; k < kAgeDiffSlots; ++k) {
      double& t = m.marriage_agetarget[slot(g, k)];
      if (t > 0) t /= sum;
    }
  }
}

double distribution_score(Sim& s, const person* husband, const person* wife) {
  const int k = advantage_slot(husband, wife);
  const int g = wife->group;
  // A couple outside the table (an age gap of 200 years or more, or a group
  // that no table row stands for) has no target and no observations: it
  // scores like a negligible target that nobody has yet been matched at.
  if (k < 0 || k >= kAgeDiffSlots || g < 0 || g >= MAXGROUPS) return -1.0;
  return score_at(s.market, g, k);
}

void evaluate_marmkt(Sim& s, std::FILE* file) {
  if (file == nullptr) return;  // no log file open: nowhere to report
  const MarketState& m = s.market;
  std::fputs("ageDiff\ttargetProp \tobservedProp\tE(mars)\tO(mars)\texcess\tO/E\tscore\n", file);
  const int last_group = s.rates.numgroups < MAXGROUPS ? s.rates.numgroups : MAXGROUPS - 1;
  for (int g = 1; g <= last_group; ++g) {
    const int n = m.marriage_tots[g];
    double sum = 0.0;
    for (int k = 0; k < kAgeDiffSlots; ++k) {
      const double target = m.marriage_agetarget[slot(g, k)];
      const int observed = m.marriage_ageobs[slot(g, k)];
      const double target_prop = target > 0 ? target : 0.0;
      // With no unions yet this is 0/0: the table shows it as not a number.
      const double observed_prop = static_cast<double>(observed) / static_cast<double>(n);
      const int product = static_cast<int>(target * n);
      const int expected = product < 0 ? 0 : product;
      const int excess = observed - expected;
      double ratio;
      if (observed <= 0) {
        ratio = 0.0;
      } else if (product <= 0) {
        ratio = 1.0;
      } else {
        ratio = static_cast<double>(observed) / expected;
      }
      std::fprintf(file, "%d\t%e\t%e\t%d\t%d\t%d\t%f\t%f\n", k - kAdvantageOffset, target_prop,
                   observed_prop, expected, observed, excess, ratio, score_at(m, g, k));
      sum += std::fabs(target_prop - observed_prop);
    }
    std::fprintf(file, "Absolute sum of fract expected-observed in group %d:%f\n", g, sum);
  }
}

}  // namespace tamrel
