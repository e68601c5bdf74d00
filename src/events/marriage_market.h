#pragma once

// The handler `marriage` shares its name with the union record: the record must
// be declared first, and code that sees both names writes `struct marriage`.
#include "types/records.h"

namespace tamrel {

struct Sim;
struct person;

void marriage(Sim& s, person* p);
void create_working_mqueue(Sim& s, person* p);
person* random_spouse2(Sim& s, person* p);
int marriage_allowable(Sim& s, const person* a, const person* b);
int check_endogamy(Sim& s, const person* a, const person* b);
int check_incest(const person* a, const person* b);
double score3(Sim& s, const person* a, const person* b);
void grow_working_mqueue(Sim& s, int n);

}  // namespace tamrel
