#include "base/record_arena.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tamrel {

namespace {

std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

}  // namespace

RecordArena::~RecordArena() {
  for (const Block& b : blocks_) release(b);
}

void RecordArena::release(const Block& b) noexcept {
#if defined(__linux__)
  if (b.mapped) {
    munmap(b.data, b.size);
    return;
  }
#endif
  ::operator delete (b.data, std::align_val_t{alignof(std::max_align_t)});
}

void RecordArena::add_block(std::size_t at_least) {
  std::size_t size = next_block_;
  while (size < at_least) size *= 2;
  if (next_block_ < kMaxBlock) next_block_ *= 2;
  blocks_.reserve(blocks_.size() + 1);  // so that the push below cannot throw

  Block b{nullptr, size, false};
#if defined(__linux__)
  // Large blocks are mapped directly and aligned to a huge page, whole huge
  // pages only, so the kernel can back them with huge pages when it is set
  // to do so on request ("madvise"); pages never touched cost nothing.
  if (size >= kHugePage) {
    size = round_up(size, kHugePage);
    const std::size_t span = size + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(raw);
    char* aligned =
        reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + size;
    char* span_end = start + span;
    if (span_end > tail) munmap(tail, static_cast<std::size_t>(span_end - tail));
#if defined(MADV_HUGEPAGE)
    madvise(aligned, size, MADV_HUGEPAGE);  // only advice: without it, ordinary pages
#endif
    b = Block{aligned, size, true};
  }
#endif
  if (b.data == nullptr) {
    b.data = static_cast<char*>(::operator new (size, std::align_val_t{alignof(std::max_align_t)}));
  }
  blocks_.push_back(b);
  reserved_ += b.size;
  next_ = b.data;
  end_ = b.data + b.size;
}

void* RecordArena::allocate(std::size_t bytes, std::size_t alignment) {
  bytes = round_up(bytes < sizeof(FreePiece) ? sizeof(FreePiece) : bytes, alignof(FreePiece));
  for (FreeList& list : free_) {
    if (list.bytes == bytes && list.head != nullptr) {
      FreePiece* piece = list.head;
      list.head = piece->next;
      return piece;
    }
  }
  if (alignment < alignof(FreePiece)) alignment = alignof(FreePiece);
  auto fits = [&] {
    if (next_ == nullptr) return false;
    const std::uintptr_t at = round_up(reinterpret_cast<std::uintptr_t>(next_), alignment);
    return at + bytes <= reinterpret_cast<std::uintptr_t>(end_);
  };
  // The rest of a block too small for the request is left unused: a list asks
  // for one size, so at most one node's worth per block is lost.
  if (!fits()) add_block(bytes + alignment);
  char* at = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(next_), alignment));
  next_ = at + bytes;
  return at;
}

void RecordArena::deallocate(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  bytes = round_up(bytes < sizeof(FreePiece) ? sizeof(FreePiece) : bytes, alignof(FreePiece));
  FreePiece* piece = static_cast<FreePiece*>(p);
  for (FreeList& list : free_) {
    if (list.bytes == bytes) {
      piece->next = list.head;
      list.head = piece;
      return;
    }
  }
  // A size never freed before: without room for its list the piece is simply
  // not reused (deallocate must not throw); it goes with the arena.
  try {
    free_.push_back(FreeList{bytes, nullptr});
  } catch (...) {
    return;
  }
  piece->next = nullptr;
  free_.back().head = piece;
}

}  // namespace tamrel
