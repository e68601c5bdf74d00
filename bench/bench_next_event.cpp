// Cost of drawing one person's next event, the innermost operation of every
// month: a married woman of reproductive age with one child, one-month birth
// chains as the birth-interval adjustment builds them, a divorce chain and
// three transit destinations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "engine/next_event.h"
#include "rates/bint_adjust.h"
#include "rates/gap_filling.h"
#include "rates/waiting_time.h"
#include "state/sim.h"

namespace tamrel {
namespace {

// A chain of blocks `step` months wide with the given monthly hazard by age in years.
template <typename Hazard>
age_block* chain(Sim& s, int step, Mult mult, bool birth, Hazard hazard) {
  age_block* head = nullptr;
  age_block* prev = nullptr;
  for (int upper = step; upper <= MAXUMONTHS; upper += step) {
    age_block* b = s.rates.new_block();
    double h = hazard((upper - step) / 12.0);
    b->upper_age = upper;
    b->width = step;
    b->lambda = birth ? -h : std::log(1.0 - h);
    b->multiplier = mult;
    b->prev = prev;
    if (prev) prev->next = b;
    if (!head) head = b;
    prev = b;
  }
  return head;
}

struct World {
  std::unique_ptr<Sim> s = std::make_unique<Sim>();
  person woman;
  person child;
  marriage union_;

  World() {
    Sim& sim = *s;
    sim.current_month = 6000;
    sim.rates.numgroups = 4;
    RateStore& r = sim.rates;
    for (int sex = 0; sex < 2; ++sex) {
      r.rate_set[rate_index(1, ev_death, sex, ms_single)] =
          chain(sim, 60, Mult::usedeathmult, false,
                [](double y) { return y < 1 ? 0.002 : 1e-5 * std::exp(0.085 * y) / 12; });
      r.rate_set[rate_index(1, ev_marriage, sex, ms_single)] = chain(
          sim, 60, Mult::ident, false, [](double y) { return y >= 15 && y < 50 ? 0.008 : 0.0; });
      r.rate_set[rate_index(1, ev_divorce, sex, ms_married)] =
          chain(sim, 60, Mult::ident, false, [](double) { return 0.0008; });
      for (int dest = 2; dest <= 4; ++dest) {
        r.rate_set[rate_index(1, 3 + dest, sex, ms_married)] =
            chain(sim, 120, Mult::usetransmult, false, [](double) { return 0.0004; });
      }
    }
    // Five-year fertility schedules by parity, as a supervisory file gives them.
    for (int parity = 0; parity < 4; ++parity) {
      double level = 0.018 / (1 + parity);
      r.birth_rate_set[birth_index(1, ms_married, parity)] =
          chain(sim, 60, Mult::usefertmult, true, [level](double y) {
            return y >= 15 && y < 50 ? level * std::exp(-std::pow((y - 28) / 7, 2)) : 0.0;
          });
    }
    adjust_birth_for_bint(sim);
    fill_rate_gaps(sim);

    woman.id = 1;
    woman.sex = 1;
    woman.group = 1;
    woman.mstatus = ms_married;
    woman.birthdate = sim.current_month - 27 * 12;
    woman.fmult = 1.1;
    child.birthdate = sim.current_month - 18;
    woman.last_child = &child;
    union_.start_date = sim.current_month - 60;
    woman.last_marriage = &union_;
    sim.rng.ceed = 12345;
  }
};

void BM_DateAndEvent(benchmark::State& state) {
  World w;
  long births = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(date_and_event(*w.s, &w.woman));
    births += w.woman.next_event == ev_birth;
  }
  state.counters["birth_share"] = static_cast<double>(births) / state.iterations();
}
BENCHMARK(BM_DateAndEvent);

// The birth draw alone, walking lazily and by rewriting the chain first.
age_block* birth_chain(World& w) {
  return w.s->rates.birth_rate_set[birth_index(1, ms_married, 1)];
}

void BM_BirthDrawLazy(benchmark::State& state) {
  World w;
  age_block* c = birth_chain(w);
  int age = w.s->age_of(w.woman);
  for (auto _ : state) {
    benchmark::DoNotOptimize(draw_event_month(*w.s, ev_birth, c, w.woman, age, 0));
  }
}
BENCHMARK(BM_BirthDrawLazy);

void BM_BirthDrawFullRewrite(benchmark::State& state) {
  World w;
  age_block* c = birth_chain(w);
  int age = w.s->age_of(w.woman);
  for (auto _ : state) {
    modify_rates(*w.s, ev_birth, c, &w.woman);
    benchmark::DoNotOptimize(datev(*w.s, c, age, 0));
  }
}
BENCHMARK(BM_BirthDrawFullRewrite);

}  // namespace
}  // namespace tamrel

BENCHMARK_MAIN();
