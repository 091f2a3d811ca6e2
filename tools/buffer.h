// buffer.h - a byte buffer that is not filled on allocation.
//
// Inputs and outputs of kapro can be gigabytes; std::vector would write
// every byte once before use.  This buffer only allocates, and reports a
// failed allocation instead of throwing.  Blocks of 32 MiB and more are
// mapped directly and marked for huge pages: the first write to each 4 KiB
// page of a gigabyte costs a fault, a quarter of a million of them, which
// took longer than the coding itself.
#ifndef KAPRO_BUFFER_H
#define KAPRO_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace kapro_cli {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { release(); }

  // The largest buffer this machine could address (on 32-bit hosts far
  // less than a 64-bit count can ask for), and whether n bytes are from 0 to
  // that.  Sizes beyond are refused without trying to allocate.
  static int64_t largest() {
    return uint64_t(SIZE_MAX / 2) < uint64_t(INT64_MAX / 8) ? int64_t(SIZE_MAX / 2) : INT64_MAX / 8;
  }
  static bool addressable(int64_t n) { return n >= 0 && n <= largest(); }
  // Makes room for at least n bytes, keeping the first size() bytes.
  // Returns false (and keeps the buffer as it was) when memory runs out or
  // n is not addressable.
  bool reserve(int64_t n);
  // reserve(n), then size() = n; the new bytes are not set.
  bool resize(int64_t n) {
    if (!reserve(n)) return false;
    size_ = size_t(n);
    return true;
  }
  void release();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kapro_cli

#endif
