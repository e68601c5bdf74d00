#pragma once

namespace tamrel {

struct Sim;
struct person;

// Chooses p's next event by competing risks: sets p->next_event, returns the month.
int date_and_event(Sim& s, person* p);

}  // namespace tamrel
