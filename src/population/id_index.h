// The id index used while the initial files are read: ids to records.
#pragma once

#include "types/id_table.h"

namespace tamrel {

struct Sim;
struct person;

int hash(int id);
hash_entry* lookup(Sim& s, int type, int id);
// The record of that type and id, or null (id 0, or no such record).
void* lookup_data(Sim& s, int type, int id);
// The returned entry stays valid until the next install.
hash_entry* install(Sim& s, int type, int id, void* data, int mother, int father,
                    int elder_sib_mother, int elder_sib_father, int last_child, int last_marriage);
void fix_pop_pointers(Sim& s);
void delete_hash_table(Sim& s);
void dump_table(Sim& s);
int sanity_check_person(Sim& s, const person& p);

}  // namespace tamrel
