// PagedArray: a growing array of plain values in anonymous memory of its own, for the results
// log, which may hold the names of a million files. Room kept for growth costs address space, not
// memory, as pages become resident only once written; growing moves the pages (mremap) instead of
// copying them, so a large log never needs twice its size while it grows; Release() gives every
// page back at once. Throws std::bad_alloc when the system refuses more memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace quorbin::ui::detail {

template <typename T>
class PagedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // The smallest mapping: small logs do not map and remap page by page.
  static constexpr std::size_t kMinimumMapping = 64 * 1024;

  PagedArray() = default;
  PagedArray(const PagedArray&) = delete;
  PagedArray& operator=(const PagedArray&) = delete;
  ~PagedArray() { Release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  // Values that fit before the next growth.
  std::size_t capacity() const { return capacity_; }

  // Room for `count` values in all; the room at least doubles when it grows.
  void Reserve(std::size_t count) {
    if (count <= capacity_) return;
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = std::max({count * sizeof(T), 2 * mapped_, kMinimumMapping});
    bytes = (bytes + page - 1) / page * page;
    void* memory = data_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : mremap(data_, mapped_, bytes, MREMAP_MAYMOVE);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(memory);
    mapped_ = bytes;
    capacity_ = bytes / sizeof(T);
  }

  void Append(const T* values, std::size_t count) {
    if (count == 0) return;
    Reserve(size_ + count);
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }

  void PushBack(T value) { Append(&value, 1); }

  void Release() {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // values
  std::size_t mapped_ = 0;    // bytes
};

}  // namespace quorbin::ui::detail
