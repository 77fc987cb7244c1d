// Storage for the tree construction's bookkeeping records: chunks that grow geometrically and
// a free list, so pushing and popping millions of entries allocates only a few times.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace html::tree {

template <class T>
class Pool {
 public:
  // A record made from `args` (aggregate initialisation), in a freed one's place if any.
  template <class... Args>
  T* make(Args&&... args) {
    void* place;
    if (free_) {
      place = free_;
      free_ = free_->next;
    } else {
      if (used_ == capacity_) {
        capacity_ = capacity_ ? capacity_ * 2 : 256;
        // Storage only, left uninitialised: each record is made when it is handed out. (new[],
        // since libc++ 14 has no make_unique_for_overwrite.)
        chunks_.push_back(std::unique_ptr<Storage[]>(new Storage[capacity_]));
        used_ = 0;
      }
      place = &chunks_.back()[used_++];
    }
    return new (place) T{std::forward<Args>(args)...};
  }

  // The record's storage holds the free list's link until it is handed out again.
  void release(T* item) { free_ = new (static_cast<void*>(item)) Free{free_}; }

 private:
  static_assert(std::is_trivially_destructible_v<T>);
  struct Free {
    Free* next;
  };
  static_assert(sizeof(T) >= sizeof(Free) && alignof(T) >= alignof(Free));
  struct Storage {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  std::vector<std::unique_ptr<Storage[]>> chunks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  Free* free_ = nullptr;
};

}  // namespace html::tree
