// Storage for records that never move: a list's nodes are carved one after the
// other out of blocks that grow geometrically, so that millions of records sit
// side by side in a few large blocks (which the kernel may back with huge
// pages) instead of millions of separate small allocations.
//
// A list of records is a std::deque whose allocator draws its nodes from an
// arena of its own: the deque keeps the addresses of its elements while it
// grows at the back, and the arena gives everything back at once when the
// list is destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tamrel {

class RecordArena {
 public:
  // The first block is small, so that a tiny run costs kilobytes; each block
  // after it is twice the one before, up to kMaxBlock.
  static constexpr std::size_t kFirstBlock = std::size_t{8} << 10;
  static constexpr std::size_t kMaxBlock = std::size_t{64} << 20;
  // Blocks of this size and more are aligned to it and offered to the kernel
  // for huge pages.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  ~RecordArena();

  // Throws std::bad_alloc when the system has no memory left.
  void* allocate(std::size_t bytes, std::size_t alignment);
  // A freed piece is kept for the next request of the same size: a list that
  // is cleared and filled again reuses its nodes instead of growing.
  void deallocate(void* p, std::size_t bytes) noexcept;

  std::size_t blocks() const { return blocks_.size(); }
  std::size_t reserved_bytes() const { return reserved_; }

 private:
  struct Block {
    char* data;
    std::size_t size;
    bool mapped;
  };
  struct FreePiece {
    FreePiece* next;
  };
  struct FreeList {
    std::size_t bytes;
    FreePiece* head;
  };

  void add_block(std::size_t at_least);
  static void release(const Block& b) noexcept;

  std::vector<Block> blocks_;
  std::vector<FreeList> free_;  // one entry per size freed so far: a deque frees one size
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_block_ = kFirstBlock;
  std::size_t reserved_ = 0;
};

// Allocator of a record list: the nodes of records of type Record come from
// the arena, everything else the container needs (a deque's map of nodes,
// which it reallocates as it grows) from the ordinary heap. A default-made
// allocator, and the copy a copied container asks for, brings a fresh arena,
// so every list owns its storage.
template <typename T, typename Record = T>
class ArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  template <typename U>
  struct rebind {
    using other = ArenaAllocator<U, Record>;
  };

  ArenaAllocator() : arena_(std::make_shared<RecordArena>()) {}
  // A moved allocator keeps its arena (there is no move constructor): the
  // container moved from still frees its nodes through it.
  ArenaAllocator(const ArenaAllocator&) noexcept = default;
  ArenaAllocator& operator=(const ArenaAllocator&) noexcept = default;
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U, Record>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if constexpr (std::is_same_v<T, Record>) {
      if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
      return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
    } else {
      return std::allocator<T>().allocate(n);
    }
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if constexpr (std::is_same_v<T, Record>) {
      arena_->deallocate(p, n * sizeof(T));
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }

  ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

  const std::shared_ptr<RecordArena>& arena() const noexcept { return arena_; }

  template <typename U>
  bool operator==(const ArenaAllocator<U, Record>& other) const noexcept {
    return arena_ == other.arena();
  }
  template <typename U>
  bool operator!=(const ArenaAllocator<U, Record>& other) const noexcept {
    return arena_ != other.arena();
  }

 private:
  std::shared_ptr<RecordArena> arena_;
};

}  // namespace tamrel
