// A hint to the processor that a record is about to be read, so that the
// waits for records scattered over a large population overlap.
#pragma once

#include <cstddef>

namespace tamrel {

// Never faults (not even on a null pointer) and changes no result.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The cache lines holding the first `bytes` bytes of a record, which need not
// start on a line of its own.
template <typename Record>
inline void prefetch_head(const Record* r, std::size_t bytes) {
  prefetch(r);
  prefetch(reinterpret_cast<const char*>(r) + bytes - 1);
}

// Every cache line of a record.
template <typename Record>
inline void prefetch_record(const Record* r) {
  const char* bytes = reinterpret_cast<const char*>(r);
  for (std::size_t at = 0; at < sizeof(Record); at += 64) prefetch(bytes + at);
  prefetch(bytes + sizeof(Record) - 1);
}

}  // namespace tamrel
