// The event calendar (2400 monthly buckets) and the two marriage queues.
#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;
struct person;
struct queue_element;

constexpr int kMarriageQueue = 1;  // queue kind: 1 marriage queue, anything else the event queue
constexpr int kEventQueue = 0;

void enqueue(Sim& s, person* p, queue_element& bucket);
void install_in_order(Sim& s, person* p, queue_element& queue, int kind);
void queue_delete(Sim& s, person* p, int kind);
void dump_queue(Sim& s);
void inspect_entry(Sim& s, const queue_element& queue, int kind, std::FILE* file);
// Files p in the bucket of `month`, kept within the calendar: no earlier than
// the current month and less than MAXUMONTHS months after it. Every filing of a
// person on the event calendar goes through here.
void file_in_month(Sim& s, person* p, int month);
// Draws p's next event and files p in the bucket of its month.
void schedule(Sim& s, person* p);
// Drops all queue storage (run start).
void drop_queue_storage(Sim& s);

}  // namespace tamrel
