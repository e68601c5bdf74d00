// Fields of the records that the run changes while a census taken in the
// background reads them. The run writes them through these, the census reads
// them through these, so the two never race: a record or union made after the
// census began is fully written before a link to it can be seen, and the end
// of a union is dated before it is marked.
#pragma once

#include <atomic>

namespace tamrel {

// Makes `value` visible to readers of `field`, with everything written before.
template <typename T>
inline void publish(T& field, T value) {
#if defined(__GNUC__) || defined(__clang__)
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
#else
  reinterpret_cast<std::atomic<T>&>(field).store(value, std::memory_order_release);
#endif
}

// Reads a published field, and with it what was written before it.
template <typename T>
inline T read_published(const T& field) {
#if defined(__GNUC__) || defined(__clang__)
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
#else
  return reinterpret_cast<const std::atomic<T>&>(field).load(std::memory_order_acquire);
#endif
}

}  // namespace tamrel
