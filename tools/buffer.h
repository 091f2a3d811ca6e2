// buffer.h - a byte buffer that is not filled on allocation.
//
// Inputs and outputs of kapro can be gigabytes; std::vector would write
// every byte once before use.  This buffer only allocates, and reports a
// failed allocation instead of throwing.
#ifndef KAPRO_BUFFER_H
#define KAPRO_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kapro_cli {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  ~Buffer() { std::free(data_); }

  // Makes room for at least n bytes, keeping the first size() bytes.
  // Returns false (and keeps the buffer as it was) when memory runs out.
  bool reserve(size_t n) {
    if (n <= capacity_) return true;
    void* p = std::realloc(data_, n ? n : 1);
    if (!p) return false;
    data_ = static_cast<uint8_t*>(p);
    capacity_ = n;
    return true;
  }
  // reserve(n), then size() = n; the new bytes are not set.
  bool resize(size_t n) {
    if (!reserve(n)) return false;
    size_ = n;
    return true;
  }
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace kapro_cli

#endif
