// SPDX-License-Identifier: MIT
// The lists of a face (its vertices, its triangles): vectors whose storage is the heap or an
// arena that the faces of one loaded geometry share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tavrin::model {

// Storage the faces of one loaded geometry share: handed out in order, never given back one
// by one, freed whole with the last face (or copy of an allocator) that holds it. A load
// allocates a few blocks per geometry instead of two per face. One thread fills it; once
// sealed it hands out nothing more (later growth of its lists goes to the heap), so faces
// can then be used from any thread.
class FaceArena {
 public:
  // Null once sealed.
  void* Allocate(std::size_t bytes, std::size_t align) {
    if (sealed_) return nullptr;
    if (bytes > kMaxBytes) throw std::bad_alloc();
    std::size_t at = (used_ + align - 1) / align * align;
    if (blocks_.empty() || at + bytes > blocks_.back().size) {
      next_size_ = std::min(next_size_ * 2, kMaxBlock);
      const std::size_t size = std::max(next_size_, bytes);
      blocks_.push_back({std::make_unique_for_overwrite<std::max_align_t[]>(
                             (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
                         size});
      at = 0;
    }
    used_ = at + bytes;
    return reinterpret_cast<char*>(blocks_.back().data.get()) + at;
  }
  bool Owns(const void* p) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const Block& block : blocks_) {
      const auto begin = reinterpret_cast<std::uintptr_t>(block.data.get());
      if (at >= begin && at < begin + block.size) return true;
    }
    return false;
  }
  void Seal() { sealed_ = true; }

 private:
  static constexpr std::size_t kMaxBlock = std::size_t{8} << 20;
  static constexpr std::size_t kMaxBytes = std::numeric_limits<std::size_t>::max() / 4;
  struct Block {
    std::unique_ptr<std::max_align_t[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0, next_size_ = std::size_t{32} << 10;
  bool sealed_ = false;
};

// The allocator of a face's lists: the heap by default, or a shared FaceArena. A copy of a
// list (a copied face or model) lives on the heap, so it owes nothing to the arena.
template <typename T>
class FaceAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  FaceAllocator() = default;
  explicit FaceAllocator(std::shared_ptr<FaceArena> arena) : arena_(std::move(arena)) {}
  template <typename U>
  FaceAllocator(const FaceAllocator<U>& other) : arena_(other.arena()) {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    if (arena_) {
      if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
      if (void* p = arena_->Allocate(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (!arena_ || !arena_->Owns(p)) std::allocator<T>().deallocate(p, n);
  }
  FaceAllocator select_on_container_copy_construction() const { return {}; }
  const std::shared_ptr<FaceArena>& arena() const { return arena_; }
  template <typename U>
  bool operator==(const FaceAllocator<U>& other) const {
    return arena_ == other.arena();
  }

 private:
  std::shared_ptr<FaceArena> arena_;
};

template <typename T>
using FaceList = std::vector<T, FaceAllocator<T>>;

}  // namespace tavrin::model
