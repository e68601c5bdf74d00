// Buckets of persons: the 2400-month event calendar and the two marriage queues.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "types/records.h"

namespace tamrel {

struct queue_element {
  int32_t count = 0;
  int32_t capacity = 0;  // slots allocated; grows 16, 32, 64, ... and never shrinks
  std::unique_ptr<person*[]> persons;
  // The birthdate of the person in each slot. The market's age tests and
  // scores, and the search for a random father, read these instead of
  // visiting every candidate's record, which in a large population is a
  // cache miss each. On the event calendar, where only the search for a
  // father reads them, a woman's slot holds kNotAFather instead.
  std::unique_ptr<int32_t[]> birthdates;
};

// No birthdate: a person's is always positive.
constexpr int32_t kNotAFather = INT32_MIN;

struct Queues {
  std::vector<queue_element> event_queue = std::vector<queue_element>(MAXUMONTHS);
  std::vector<queue_element> marriage_queue = std::vector<queue_element>(2);  // by sex
};

}  // namespace tamrel
