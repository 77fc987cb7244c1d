// Storage for the tree construction's bookkeeping records: chunks that grow geometrically and
// a free list, so pushing and popping millions of entries allocates only a few times.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace html::tree {

template <class T>
class Pool {
 public:
  T* allocate() {
    if (free_) {
      T* item = free_;
      free_ = *reinterpret_cast<T**>(item);
      *item = T{};
      return item;
    }
    if (used_ == capacity_) {
      capacity_ = capacity_ ? capacity_ * 2 : 256;
      chunks_.push_back(std::make_unique<T[]>(capacity_));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }

  void release(T* item) {
    static_assert(sizeof(T) >= sizeof(T*));
    *reinterpret_cast<T**>(item) = free_;
    free_ = item;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  T* free_ = nullptr;
};

}  // namespace html::tree
