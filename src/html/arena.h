// Bump allocation for one parse: everything a document holds is freed at once with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace html {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // A moved-from arena is left empty, as if new.
  Arena(Arena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        block_(std::exchange(other.block_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        used_(std::exchange(other.used_, 0)) {}
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      block_ = std::exchange(other.block_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      used_ = std::exchange(other.used_, 0);
    }
    return *this;
  }

  // `size` is not 0. Before the first block the capacity is 0, so the first call grows one.
  void* allocate(size_t size, size_t alignment) {
    size_t offset = (used_ + alignment - 1) & ~(alignment - 1);
    if (offset + size > capacity_) {
      grow(size + alignment);
      offset = (used_ + alignment - 1) & ~(alignment - 1);
    }
    used_ = offset + size;
    return block_ + offset;
  }

  // Objects in the arena are never destroyed, so only trivially destructible ones go there.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  template <class T>
  T* makeArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T> &&
                  std::is_trivially_default_constructible_v<T>);
    return count == 0 ? nullptr : static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* bytes = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    return {bytes, text.size()};
  }

 private:
  static constexpr size_t minimumBlock = 64 * 1024;

  void grow(size_t atLeast) {
    const size_t size = std::max({minimumBlock, atLeast, capacity_ * 2});
    // Left uninitialised, as make_unique_for_overwrite would (which libc++ 14 lacks).
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    block_ = blocks_.back().get();
    capacity_ = size;
    used_ = 0;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_ = nullptr;  // the last block
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace html
