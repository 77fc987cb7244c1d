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
    if (!free_.empty()) {
      T* item = free_.back();
      free_.pop_back();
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

  void release(T* item) { free_.push_back(item); }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  std::vector<T*> free_;
};

}  // namespace html::tree
