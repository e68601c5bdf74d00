// Whether the chains that lead from a person to her kin can be trusted to be
// complete, so that kin can be found from her side instead of testing everyone.
#pragma once

#include "types/records.h"

namespace tamrel {

// True when every person stands once on the chain of children of each known
// parent (the chain from last_child, through elder_sib_mother for a child of
// hers and elder_sib_father for a child of his), every union with a wife
// stands on her chain of unions (from last_marriage through wife_prior), and
// every man's chain of unions (through husband_prior) holds only his own.
// Births and unions made by the run keep this true; a population file need
// not (links are read as given), and a chain that loops makes it false.
bool kin_chains_complete(const Population& pop);

}  // namespace tamrel
