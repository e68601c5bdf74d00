// Birth-interval adjustment. Women who gave birth less than `bint` months ago
// cannot give birth again, so the file's population birth rates would be
// undershot; each parity's hazard is divided by the share of women of that age
// who are not blocked, estimated from the hazard of the parity below.
#include "rates/bint_adjust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "population/names.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// The base lambda of a chain by month of age (the first block whose upper_age
// reaches the age), in one pass along the chain. Ages past the chain's end
// have no hazard.
void lambdas_by_age(const age_block* chain, std::vector<double>& out) {
  const age_block* b = chain;
  for (int a = 0; a < MAXUMONTHS; ++a) {
    while (b != nullptr && b->upper_age < a) b = b->next;
    out[a] = b != nullptr ? b->lambda : 0.0;
  }
}

age_block* copy_chain(RateStore& st, const age_block* chain) {
  age_block* first = nullptr;
  age_block* last = nullptr;
  for (const age_block* b = chain; b != nullptr; b = b->next) {
    // Only the rate fields: links and any walk shortcuts belong to the new chain.
    age_block* c = st.new_block();
    c->upper_age = b->upper_age;
    c->width = b->width;
    c->lambda = b->lambda;
    c->mu = b->mu;
    c->modified_lambda = b->modified_lambda;
    c->multiplier = b->multiplier;
    c->prev = last;
    if (last != nullptr) {
      last->next = c;
    } else {
      first = c;
    }
    last = c;
  }
  return first;
}

// Gives the lowest missing parity above 1 (whose parity below exists) a copy of
// the parity below, so that the top given parity is adjusted against itself
// and the parity above it against the top one.
void complete_parity_sequence(RateStore& st, int ng) {
  for (int g = 1; g <= ng; ++g) {
    for (int m = 1; m < kMstatus; ++m) {
      for (int k = 2; k < kParities; ++k) {
        age_block*& slot = st.birth_rate_set[birth_index(g, m, k)];
        const age_block* below = st.birth_rate_set[birth_index(g, m, k - 1)];
        if (slot == nullptr && below != nullptr) {
          slot = copy_chain(st, below);
          break;
        }
      }
    }
  }
}

struct Work {
  std::vector<double> lambda_t = std::vector<double>(MAXUMONTHS);
  std::vector<double> lambda_s = std::vector<double>(MAXUMONTHS);
  std::vector<double> birth_prob = std::vector<double>(MAXUMONTHS);  // at parity q within a month
  std::vector<double> unblocked = std::vector<double>(MAXUMONTHS);
};

// The unblocked share by age from the lower parity's lambdas. A mother whose
// child was born in month b may give birth again from month b + trunc(bint)
// on, so at age a she is blocked by a lower-parity birth at any of the
// trunc(bint) - 1 ages before a: those monthly probabilities are summed.
// (Summing trunc(bint) of them, one month too many, makes the realised birth
// rates overshoot the given ones by about one month's birth probability.)
void unblocked_shares(Sim& s, Work& w, int g, int m, int p) {
  const int blocked_months = static_cast<int>(s.opt.bint) - 1;
  for (int l = 0; l < MAXUMONTHS; ++l) w.birth_prob[l] = 1.0 - std::exp(w.lambda_s[l]);
  w.unblocked[0] = 1.0;
  for (int a = 1; a < MAXUMONTHS; ++a) {
    const int lo = std::max(0, a - blocked_months);
    if (blocked_months <= 0 || lo >= a) {
      w.unblocked[a] = 1.0;
      continue;
    }
    double blocked = 0.0;
    for (int l = lo; l < a; ++l) blocked += w.birth_prob[l];
    const double share = 1.0 - blocked;
    if (!(share > 0.0)) {
      stop(
          "adjust_birth_for_bint: the birth probabilities of the parity below add up to 1 or more "
          "within the birth interval (group %d, marital status %s, parity %d, age %d months): no "
          "woman would be free to give birth",
          g, index_to_mstatus(m), p, a);
    }
    w.unblocked[a] = share;
  }
}

age_block* build_monthly_chain(RateStore& st, const Work& w, Mult multiplier) {
  age_block* first = nullptr;
  age_block* prev = nullptr;
  for (int a = 0; a < MAXUMONTHS; ++a) {
    age_block* b = st.new_block();
    b->upper_age = a;
    b->width = 1;
    b->lambda = a == 0 ? w.lambda_t[0] : w.lambda_t[a] / w.unblocked[a];
    b->mu = 0.0;
    b->modified_lambda = 0.0;
    b->multiplier = multiplier;
    b->prev = prev;
    if (prev != nullptr) {
      prev->next = b;
    } else {
      first = b;
    }
    prev = b;
  }
  return first;
}

}  // namespace

void adjust_birth_for_bint(Sim& s) {
  RateStore& st = s.rates;
  char line[256];
  std::snprintf(line, sizeof line, "\n\n Adjusting fertility rates for %d month birth interval \n",
                static_cast<int>(s.opt.bint));
  logmsg(s.log, "%s", line);
  const int ng = std::min<int>(st.numgroups, MAXGROUPS - 1);
  if (ng <= 0) return;

  complete_parity_sequence(st, ng);

  Work w;
  for (int g = 1; g <= ng; ++g) {
    for (int m = 1; m < kMstatus; ++m) {
      for (int p = kParities - 1; p >= 0; --p) {
        // Parity 0 is adjusted only when it is the top given parity: then its
        // own rates are the best estimate of who is blocked.
        if (p == 0 && st.birth_rate_set[birth_index(g, m, 1)] != nullptr) break;
        age_block*& slot = st.birth_rate_set[birth_index(g, m, p)];
        if (slot == nullptr) continue;
        const int q = p > 0 ? p - 1 : 0;
        lambdas_by_age(slot, w.lambda_t);
        lambdas_by_age(st.birth_rate_set[birth_index(g, m, q)], w.lambda_s);
        unblocked_shares(s, w, g, m, p);
        // The old blocks stay in the arena until the store's next reset.
        slot = build_monthly_chain(st, w, slot->multiplier);

        std::snprintf(line, sizeof line, "reading fertility rates for: group=%d mstat=%d parity=%d",
                      g, m, p);
        logmsg(s.log, "%s\n", line);
        const int following = birth_index(g, m, p) + 1;
        const bool filled = following < static_cast<int>(st.birth_rate_set.size()) &&
                            st.birth_rate_set[following] != nullptr;
        logmsg(s.log, filled ? "\n" : "+\n");
      }
    }
  }
}

}  // namespace tamrel
