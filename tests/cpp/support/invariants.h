// Consistency checks of a run's records and queues, for tests that step a
// simulation month by month.
#pragma once

#include <string>

#include "state/sim.h"

namespace tamrel::testing {

// Returns an empty string when every check holds, else one line per problem
// found (at most a few dozen):
// - every union in force joins two living persons, a man and a woman, both
//   married or cohabiting, and lies on both partners' union chains; every
//   living married or cohabiting person's most recent union is in force;
// - every living person whose next event month processing handles is in
//   exactly one event bucket; dead persons are on no queue;
// - every bucket and marriage queue slot points back at its person, and the
//   persons' queue fields agree with the queues;
// - nobody in a union in force waits on a marriage queue;
// - size_of_pop equals the count of living persons, in all and by group;
// - kin chains marked complete are complete.
std::string check_invariants(Sim& s);

}  // namespace tamrel::testing
