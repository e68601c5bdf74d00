/*
 * Walks the unions, persons and queues of a run and gathers each broken rule as a line of text.
 * Queue links are checked from both ends: the person pass goes from a person's queue fields to the
 * slot they name, and the queue pass goes from each slot back to its person, so a stale entry on
 * either side shows up. All passes write to one Report and go on after a problem, leaving out only
 * the checks that would read through a null pointer or past an array.
 */
#include "support/invariants.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "population/kin_chains.h"

namespace tamrel::testing {

namespace {

// Bounds the lines kept in the text, not the problems counted.
constexpr int kMaxProblems = 40;

struct Report {
  std::string text;
  int problems = 0;

  // The format is argument 2 because the implicit `this` is argument 1; with the attribute the
  // compiler checks the arguments against the format.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Counting goes on past the limit so that the closing line can give the total: 45 problems
    // leave 40 lines and a count of 45.
    if (++problems > kMaxProblems) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // A line longer than 511 characters is cut, and still ends in a null.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
    text += '\n';
  }
};

// Tells which next events oblige a living person to be on the calendar. The upper end moves with
// the number of groups: with 2 groups the last transition code is 5. A person with any other code
// may be off the calendar without a report.
bool handled_by_month_processing(const Sim& s, int event) {
  return (event >= ev_birth && event <= ev_death) ||
         (event >= ev_transit1 && event <= s.rates.numgroups + 3);
}

// The prior link must match the person's own sex. Following the other one would lead into the
// partner's earlier unions.
bool on_chain(const person* p, const marriage* target) {
  const bool woman = p->sex == 1;
  for (const marriage* m = p->last_marriage; m != nullptr;
       m = woman ? m->wife_prior : m->husband_prior) {
    if (m == target) return true;
  }
  return false;
}

// Searches the whole chain, not just the latest union, so a union left in force beneath a newer
// one is found too.
bool in_a_union_in_force(const person* p) {
  const bool woman = p->sex == 1;
  for (const marriage* m = p->last_marriage; m != nullptr;
       m = woman ? m->wife_prior : m->husband_prior) {
    if (m->reason_end == end_in_force) return true;
  }
  return false;
}

void check_unions(Sim& s, Report& r) {
  for (const marriage& m : s.pop.marriages) {
    if (m.reason_end != end_in_force) {
      // The end date is all that is checked here, since the partners of an ended union may be dead
      // or in another union.
      if (m.end_date == 0)
        r.add("union %d ended (reason %d) without an end date", m.id, m.reason_end);
      continue;
    }
    if (m.husband == nullptr || m.wife == nullptr) {
      r.add("union %d in force lacks a partner", m.id);
      // The checks below read both partners.
      continue;
    }
    if (m.end_date != 0) r.add("union %d in force has end date %d", m.id, m.end_date);
    if (m.husband->sex != 0 || m.wife->sex != 1) {
      r.add("union %d joins sexes %d (husband) and %d (wife)", m.id, m.husband->sex, m.wife->sex);
    }
    for (const person* partner : {m.husband, m.wife}) {
      if (partner->deathdate != 0) {
        r.add("union %d in force but partner %d died in %d", m.id, partner->id, partner->deathdate);
      }
      if (partner->mstatus != ms_married && partner->mstatus != ms_cohabiting) {
        r.add("union %d in force but partner %d has mstatus %d", m.id, partner->id,
              partner->mstatus);
      }
      if (!on_chain(partner, &m)) {
        r.add("union %d in force is not on the union chain of partner %d", m.id, partner->id);
      }
    }
  }
}

void check_persons(Sim& s, Report& r) {
  std::array<int32_t, MAXGROUPS> living{};
  const auto& buckets = s.queues.event_queue;
  for (const person& p : s.pop.persons) {
    // A nonzero deathdate marks the dead. They must be off both kinds of queue, with every queue
    // field back at its resting value, and they stay out of the living counts.
    if (p.deathdate != 0) {
      if (p.event_queue_index != -1 || p.event_bucket != nullptr || p.pointer_type != 0) {
        r.add("dead person %d is on the event queue (index %d)", p.id, p.event_queue_index);
      }
      if (p.mqueue_state != 0 || p.mqueue_index != -1) {
        r.add("dead person %d is on a marriage queue (index %d)", p.id, p.mqueue_index);
      }
      continue;
    }
    // Group 0 stands for the total, so a person's group runs from 1 to MAXGROUPS - 1. The test
    // also keeps the index inside `living`; a person with a bad group still counts in slot 0.
    if (p.group < 1 || p.group >= MAXGROUPS) {
      r.add("living person %d has group %d", p.id, p.group);
    } else {
      ++living[p.group];
    }
    ++living[0];

    if (p.mstatus == ms_married || p.mstatus == ms_cohabiting) {
      // Here only the latest union counts: a married person whose latest union has ended is
      // reported even if an older one is in force.
      if (p.last_marriage == nullptr || p.last_marriage->reason_end != end_in_force) {
        r.add("person %d has mstatus %d but no union in force", p.id, p.mstatus);
      }
    } else if (in_a_union_in_force(&p)) {
      r.add("person %d has mstatus %d yet a union in force", p.id, p.mstatus);
    }
    if (p.mqueue_state != 0 && in_a_union_in_force(&p)) {
      r.add("person %d waits on a marriage queue while in a union", p.id);
    }

    const bool queued = p.event_queue_index >= 0;
    if (!queued && handled_by_month_processing(s, p.next_event)) {
      r.add("living person %d (next event %d) is on no event bucket", p.id, p.next_event);
    }
    if (queued) {
      const queue_element* b = p.event_bucket;
      // The bucket pointer must lie within the calendar before the next branch reads through it.
      // There, in turn, the index is compared with the count before the slot is read.
      if (b == nullptr || b < buckets.data() || b >= buckets.data() + buckets.size()) {
        r.add("person %d has index %d but no event bucket of the calendar", p.id,
              p.event_queue_index);
      } else if (p.event_queue_index >= b->count || b->persons[p.event_queue_index] != &p) {
        r.add("person %d is not in slot %d of its bucket %d", p.id, p.event_queue_index,
              static_cast<int>(b - buckets.data()));
      }
      // A pointer_type of 2 goes with a place on the calendar, 0 with none.
      if (p.pointer_type != 2) r.add("queued person %d has pointer_type %d", p.id, p.pointer_type);
    } else if (p.event_queue_index != -1 || p.event_bucket != nullptr || p.pointer_type != 0) {
      r.add("person %d off the event queue keeps index %d", p.id, p.event_queue_index);
    }
    if (p.mqueue_state != 0) {
      // The sex picks the marriage queue below, so a value other than 0 or 1 is reported instead
      // of used as an index.
      if (p.sex != 0 && p.sex != 1) {
        r.add("person %d of sex %d is on a marriage queue", p.id, p.sex);
      } else {
        const queue_element& q = s.queues.marriage_queue[p.sex];
        if (p.mqueue_index < 0 || p.mqueue_index >= q.count || q.persons[p.mqueue_index] != &p) {
          r.add("person %d is not in slot %d of marriage queue %d", p.id, p.mqueue_index, p.sex);
        }
      }
    } else if (p.mqueue_index != -1) {
      r.add("person %d off the marriage queues keeps index %d", p.id, p.mqueue_index);
    }
  }
  // Groups with no living persons are compared as well, so a count left behind in an emptied group
  // is reported.
  for (int g = 0; g < MAXGROUPS; ++g) {
    if (living[g] != s.pop.size_of_pop[g]) {
      r.add("size_of_pop[%d] is %d but %d living persons are counted", g, s.pop.size_of_pop[g],
            living[g]);
    }
  }
}

void check_queues(Sim& s, Report& r) {
  const auto& buckets = s.queues.event_queue;
  for (size_t k = 0; k < buckets.size(); ++k) {
    const queue_element& b = buckets[k];
    // With such a count the slots cannot be walked, so the bucket is given up after one line.
    if (b.count < 0 || b.count > b.capacity) {
      r.add("bucket %zu has count %d and capacity %d", k, b.count, b.capacity);
      continue;
    }
    for (int32_t i = 0; i < b.count; ++i) {
      // A person has room for one bucket and one index, so somebody filed in two slots fails the
      // match in at least one of them.
      const person* p = b.persons[i];
      if (p == nullptr) {
        r.add("bucket %zu slot %d is empty", k, i);
      } else if (p->event_queue_index != i || p->event_bucket != &b) {
        r.add("bucket %zu slot %d holds person %d whose index is %d", k, i, p->id,
              p->event_queue_index);
      } else if (!b.birthdates || b.birthdates[i] != (p->sex == 0 ? p->birthdate : kNotAFather)) {
        // A man's birthdate, nobody else's: the calendar's birthdates serve
        // the search for a father.
        r.add("bucket %zu slot %d keeps birthdate %d for person %d of sex %d born %d", k, i,
              b.birthdates ? b.birthdates[i] : -1, p->id, p->sex, p->birthdate);
      }
    }
  }
  for (int sex = 0; sex < 2; ++sex) {
    const queue_element& q = s.queues.marriage_queue[sex];
    if (q.count < 0 || q.count > q.capacity) {
      r.add("marriage queue %d has count %d and capacity %d", sex, q.count, q.capacity);
      continue;
    }
    // Unlike the calendar, a marriage queue keeps the birthdates of women as well as men.
    for (int32_t i = 0; i < q.count; ++i) {
      const person* p = q.persons[i];
      if (p == nullptr) {
        r.add("marriage queue %d slot %d is empty", sex, i);
      } else if (p->sex != sex || p->mqueue_state == 0 || p->mqueue_index != i) {
        r.add("marriage queue %d slot %d holds person %d (sex %d, index %d)", sex, i, p->id, p->sex,
              p->mqueue_index);
      } else if (!q.birthdates || q.birthdates[i] != p->birthdate) {
        r.add("marriage queue %d slot %d keeps birthdate %d for person %d born %d", sex, i,
              q.birthdates ? q.birthdates[i] : -1, p->id, p->birthdate);
      }
    }
  }
}

}  // namespace

std::string check_invariants(Sim& s) {
  Report r;
  check_unions(s, r);
  check_persons(s, r);
  check_queues(s, r);
  // An unset flag promises nothing, so the chains are tested only when it is set.
  if (s.pop.kin_chains_complete && !kin_chains_complete(s.pop)) {
    r.add("kin chains marked complete are not");
  }
  if (r.problems > kMaxProblems)
    r.text += "... " + std::to_string(r.problems) + " problems in all\n";
  return r.text;
}

}  // namespace tamrel::testing
