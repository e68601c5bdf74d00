/*
 * Keeps the month buckets of the event queue and the marriage queues as unordered arrays, with a
 * birthdate entry at the same index as each person. A filed person stores its own index, so
 * queue_delete finds it without a search and closes the gap with the last entry. To file an event,
 * schedule gets a month from date_and_event, file_in_month picks the bucket and enqueue appends.
 * The stored indexes must match the arrays at all times; queue_delete stops the run on a mismatch.
 */
#include "engine/event_queue.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "base/errors.h"
#include "base/log.h"
#include "engine/next_event.h"
#include "state/sim.h"

namespace tamrel {

namespace {

constexpr int32_t kFirstCapacity = 16;

// Makes room for one more person: 16 slots at first (or the first power-of-two
// multiple of 16 that holds everything), then doubling. Storage never shrinks.
// The birthdates grow along with the persons.
void grow_for_one_more(queue_element& q, const char* out_of_memory) {
  int32_t needed = q.count + 1;
  if (needed <= q.capacity && q.birthdates) return;
  // A full queue of 16 needs 17 slots and gets 32. Doubling in 64 bits cannot overflow before the
  // limit is checked.
  int64_t capacity = q.capacity == 0 ? kFirstCapacity : q.capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > INT32_MAX) stop("%s", out_of_memory);
  std::unique_ptr<person*[]> grown;
  std::unique_ptr<int32_t[]> grown_birthdates;
  // Both arrays are allocated before either is replaced, so running out of memory leaves the queue
  // as it was.
  try {
    grown = std::make_unique<person*[]>(static_cast<size_t>(capacity));
    grown_birthdates = std::make_unique<int32_t[]>(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    stop("%s", out_of_memory);
  }
  if (q.count > 0) std::copy(q.persons.get(), q.persons.get() + q.count, grown.get());
  if (q.count > 0)
    std::copy(q.birthdates.get(), q.birthdates.get() + q.count, grown_birthdates.get());
  q.birthdates = std::move(grown_birthdates);
  q.persons = std::move(grown);
  q.capacity = static_cast<int32_t>(capacity);
}

}  // namespace

void enqueue(Sim& /*s*/, person* p, queue_element& bucket) {
  if (p->event_queue_index >= 0)
    stop("attempted to enqueue person %d on the event queue twice", p->id);
  grow_for_one_more(bucket, "out of memory growing event queue");
  int32_t slot = bucket.count;
  bucket.persons[slot] = p;
  // Only persons of sex 0 get their birthdate here; others get kNotAFather, so a scan can tell
  // them apart from this array alone.
  bucket.birthdates[slot] = p->sex == 0 ? p->birthdate : kNotAFather;
  p->event_queue_index = slot;
  // The bucket pointer lets queue_delete work without knowing the month, so a bucket must stay at
  // its address while persons are filed in it.
  p->event_bucket = &bucket;
  p->pointer_type = 2;
  bucket.count = slot + 1;
}

void install_in_order(Sim& s, person* p, queue_element& queue, int kind) {
  if (kind != kMarriageQueue) {
    enqueue(s, p, queue);
    return;
  }
  // Unlike enqueue, which stops the run, a second filing here is ignored. A new entry goes at the
  // end whatever its birthdate, and `queue` must be the one for the person's sex, since
  // queue_delete looks there.
  if (p->mqueue_state != 0) return;
  grow_for_one_more(queue, "out of memory growing marriage queue");
  int32_t slot = queue.count;
  queue.persons[slot] = p;
  queue.birthdates[slot] = p->birthdate;
  p->mqueue_index = slot;
  p->mqueue_state = 2;
  queue.count = slot + 1;
}

void queue_delete(Sim& s, person* p, int kind) {
  if (kind == kMarriageQueue) {
    if (p->mqueue_state == 0) return;
    if (p->sex < 0 || p->sex > 1) stop("invalid marriage queue index");
    queue_element& q = s.queues.marriage_queue[p->sex];
    int32_t i = p->mqueue_index;
    if (i < 0 || i > q.count - 1) stop("invalid marriage queue index");
    if (q.persons[i] != p) stop("marriage queue entry mismatch for person %d", p->id);
    int32_t last = q.count - 1;
    // The last entry moves into the gap: deleting B from A B C D leaves A D C. Its stored index
    // must follow, or its own later deletion would stop with a mismatch. A loop that deletes while
    // walking the queue has to allow for the moved entry.
    if (i != last) {
      q.persons[i] = q.persons[last];
      q.birthdates[i] = q.birthdates[last];
      q.persons[i]->mqueue_index = i;
    }
    q.persons[last] = nullptr;
    q.count = last;
    p->mqueue_state = 0;
    p->mqueue_index = -1;
    return;
  }

  if (p->sex != 0 && p->sex != 1) {
    tamrel_logf(s.log, 10, "\n\nError, invalid person, sex = %d\n", p->sex);
  }
  if (p->event_queue_index < 0) {
    tamrel_logf(s.log, 10, "person %d current month %d\n", p->id, s.current_month);
    tamrel_log_errno(s.log, 40, "trying to delete something not on event queue\n");
    return;
  }
  queue_element* b = p->event_bucket;
  int32_t i = p->event_queue_index;
  if (b == nullptr || i > b->count - 1) stop("invalid event queue index");
  if (b->persons[i] != p) stop("event queue entry mismatch for person %d", p->id);
  int32_t last = b->count - 1;
  if (i != last) {
    b->persons[i] = b->persons[last];
    b->birthdates[i] = b->birthdates[last];
    b->persons[i]->event_queue_index = i;
  }
  b->persons[last] = nullptr;
  b->count = last;
  p->event_queue_index = -1;
  p->pointer_type = 0;
  p->event_bucket = nullptr;
}

void dump_queue(Sim& s) {
  if (!tamrel_log_enabled(10)) return;
  for (int k = 0; k < MAXUMONTHS; ++k) {
    const queue_element& b = s.queues.event_queue[k];
    if (b.count == 0) continue;
    tamrel_logf(s.log, 10, "month entry %d\n", k);
    for (int32_t i = 0; i < b.count; ++i) {
      const person* p = b.persons[i];
      tamrel_logf(s.log, 10, "      id %d age %d mult %f\n", p->id, s.current_month - p->birthdate,
                  p->fmult);
    }
  }
}

void inspect_entry(Sim& s, const queue_element& queue, int /*kind*/, std::FILE* file) {
  tamrel_logf(s.log, 10, "inspect_entry 0 number on queue %d--in id: group format\n", queue.count);
  if (file == nullptr) return;
  if (queue.count < 1) {
    std::fputs("empty queue\n", file);
    return;
  }
  std::fprintf(file, "number on queue %d--in id: group format\n", queue.count);
  for (int32_t i = 1; i <= queue.count; ++i) {
    const person* p = queue.persons[i - 1];
    std::fprintf(file, " z%d-%d : %d\t", i, p->id, p->group);
  }
  std::fprintf(file, "\ncurrent i %d\n\n", queue.count);
}

void file_in_month(Sim& s, person* p, int month) {
  // A bucket serves every month that is congruent modulo MAXUMONTHS: a month
  // already past, or MAXUMONTHS or more ahead, would be handled at the wrong
  // time (or never), so the month is held to the calendar's span.
  const int64_t now = s.current_month;
  // Held in 64 bits so that now + MAXUMONTHS - 1 cannot overflow. In month 1201, an event dated
  // 1190 is filed under 1201.
  int64_t m = month;
  if (m < now) m = now;
  if (m > now + MAXUMONTHS - 1) m = now + MAXUMONTHS - 1;
  int64_t bucket = m % MAXUMONTHS;
  // The remainder of a negative month is zero or negative in C++: -1 becomes MAXUMONTHS - 1.
  if (bucket < 0) bucket += MAXUMONTHS;
  enqueue(s, p, s.queues.event_queue[static_cast<size_t>(bucket)]);
}

void schedule(Sim& s, person* p) {
  file_in_month(s, p, date_and_event(s, p));
}

// Leaves the persons' own index fields untouched, so someone still marked as filed cannot be
// enqueued again until those are reset.
void drop_queue_storage(Sim& s) {
  for (queue_element& b : s.queues.event_queue) {
    b.count = 0;
    b.capacity = 0;
    b.persons.reset();
    b.birthdates.reset();
  }
  for (queue_element& q : s.queues.marriage_queue) {
    q.count = 0;
    q.capacity = 0;
    q.persons.reset();
    q.birthdates.reset();
  }
}

}  // namespace tamrel
