// A hint to the processor that a record is about to be read, so that the
// waits for records scattered over a large population overlap.
#pragma once

namespace tamrel {

// Never faults (not even on a null pointer) and changes no result.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace tamrel
