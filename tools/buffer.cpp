// buffer.cpp - heap blocks, and mapped blocks for large sizes.
#include "buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kapro_cli {

namespace {

constexpr size_t kMapFrom = size_t(32) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

// A mapping of at least n bytes, aligned to a huge page, or nullptr.
void* map_aligned(size_t n, size_t& length) {
  // Rounds up to whole huge pages: 33 MiB becomes 34 MiB.
  length = (n + kHugePage - 1) / kHugePage * kHugePage;
  if (length < n || length + kHugePage < length) return nullptr;
  // The extra huge page guarantees an aligned start somewhere inside. If the mapping starts at 3
  // MiB, the block starts at 4 MiB, and 1 MiB is given back at the front and 1 MiB at the back.
  void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > at) munmap(p, aligned - at);
  if (aligned + length < at + length + kHugePage)
    munmap(reinterpret_cast<void*>(aligned + length), at + kHugePage - aligned);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

bool Buffer::reserve(int64_t wanted) {
  if (!addressable(wanted)) return false;
  const size_t n = size_t(wanted);
  if (n <= capacity_) return true;
  // A block that was once mapped stays mapped until release(), since realloc must never see a
  // mapped address.
  if (n < kMapFrom && !mapped_) {
    void* p = std::realloc(data_, n ? n : 1);
    if (!p) return false;
    data_ = static_cast<uint8_t*>(p);
    capacity_ = n;
    return true;
  }
  if (mapped_) {
    // Grow the mapping in place or move it: the pages move, nothing is copied.
    const size_t length = (n + kHugePage - 1) / kHugePage * kHugePage;
    if (length < n) return false;
    // On failure the old mapping stays valid and no field has changed, which keeps reserve's
    // promise.
    void* p = mremap(data_, capacity_, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);
#endif
    data_ = static_cast<uint8_t*>(p);
    capacity_ = length;
    return true;
  }
  size_t length = 0;
  void* p = map_aligned(n, length);
  if (!p) return false;
  // Only the size_ bytes in use are carried over, and the heap block is freed only once its
  // replacement exists.
  if (size_) std::memcpy(p, data_, size_);
  std::free(data_);
  data_ = static_cast<uint8_t*>(p);
  capacity_ = length;
  mapped_ = true;
  return true;
}

void Buffer::release() {
  if (mapped_)
    munmap(data_, capacity_);
  else
    std::free(data_);
  // Back to the empty state, so a second release(), such as the destructor's, does nothing and the
  // buffer can be reserved again.
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

}  // namespace kapro_cli
