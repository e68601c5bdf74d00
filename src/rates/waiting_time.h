// Waiting times: a person's rates from a chain, and the month of the next
// occurrence of an event.
#pragma once

#include <climits>

namespace tamrel {

struct Sim;
struct person;
struct age_block;
struct RateStore;

// The block's lambda scaled by its multiplier for person p.
double apply_multiplier(Sim& s, const person& p, const age_block& block);
// Sets modified_lambda of every block of the chain for p and the event.
void modify_rates(Sim& s, int event, age_block* chain, const person* p);
// The month of the next occurrence, from modified_lambda (modify_rates first).
int datev(Sim& s, age_block* chain, int age, int delay);
// The same draw, scaling each block for p while walking it instead of
// rewriting the whole chain first: identical results, draw for draw.
int draw_event_month(Sim& s, int event, age_block* chain, const person& p, int age, int delay);
// The same draw in two steps, so that a caller can draw the uniforms of
// several events in their fixed order and walk them in another:
// begin_event_draw makes the checks and the draw, event_month walks.
// Its members have no initializers, so that an array of them for the moves
// costs nothing to declare: write `EventDraw d{}` for one of zeros.
struct EventDraw {
  int event;
  age_block* chain;
  const person* p;
  int start;  // the age the walk starts from
  int delay;
  double L;   // the hazard to use up
  int month;  // the month, when known without a walk
  bool walk;
};
EventDraw begin_event_draw(Sim& s, int event, age_block* chain, const person& p, int age,
                           int delay);
// The month of the drawn event; when it cannot come before `limit`, possibly
// only some month of at least `limit`.
int event_month(Sim& s, const EventDraw& d, int limit = INT_MAX);
// Sets the walk shortcuts of every chain in the store (once its chains are final
// for the segment); results do not change, only the cost of reaching them.
void index_rate_chains(Sim& s);
// The shortcuts of one chain; the store keeps the list of its blocks. A birth
// chain also gets the sums of its hazard by age, with which a walk that
// cannot end before its limit is not made.
void index_chain(RateStore& store, age_block* chain, bool birth_chain = false);

}  // namespace tamrel
