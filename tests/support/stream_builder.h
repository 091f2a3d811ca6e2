// stream_builder.h - write coded streams as readable code in tests.
//
//   StreamBuilder s(/*bits_per_pixel=*/8, /*J=*/8);
//   s.option(7).samples({1, 2, 3, 4, 5, 6, 7, 8});   // no compression
//   s.option(1).fs(3).fs(0);                         // fundamental sequence
//   s.zero_block(4);                                 // ID 0, selector 0, FS 4 (ROS)
//   std::vector<uint8_t> bytes = s.bytes();          // zero-padded to a byte
//
// Fields are written most significant bit first, exactly as the decoder reads
// them.  The builder knows the option-ID width from the sample width (3 bits
// up to 8, 4 bits up to 16, 5 bits above) and nothing else: it does not check
// that what it writes is a well-formed block.
#ifndef DALMER_TESTS_STREAM_BUILDER_H
#define DALMER_TESTS_STREAM_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dalmer_test {

class BitWriter {
 public:
  // Appends the low `count` bits of value (0 to 64), first bit most significant.
  BitWriter& bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& bit(unsigned b) {
    if (nbits_ % 8 == 0) data_.push_back(0);
    if (b) data_.back() |= uint8_t(0x80u >> (nbits_ % 8));
    ++nbits_;
    return *this;
  }
  // Fundamental-sequence codeword: m zero bits, then a one bit.
  BitWriter& fs(uint64_t m) {
    for (uint64_t i = 0; i < m; ++i) bit(0);
    return bit(1);
  }
  BitWriter& zeros(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) bit(0);
    return *this;
  }
  BitWriter& byte(uint8_t b) { return bits(b, 8); }
  uint64_t bit_count() const { return nbits_; }
  std::vector<uint8_t> bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  uint64_t nbits_ = 0;
};

class StreamBuilder : public BitWriter {
 public:
  StreamBuilder(int bits_per_pixel, int pixels_per_block)
      : n_(bits_per_pixel), j_(pixels_per_block) {}

  int id_width() const { return n_ <= 8 ? 3 : n_ <= 16 ? 4 : 5; }
  int default_id() const { return (1 << id_width()) - 1; }
  int width() const { return n_; }
  int block_size() const { return j_; }

  StreamBuilder& option(unsigned id) { bits(id, id_width()); return *this; }
  // Option ID 0 with its selector bit.
  StreamBuilder& zero_block(uint64_t fs_value) {
    option(0).bit(0).fs(fs_value);
    return *this;
  }
  StreamBuilder& second_extension() { option(0).bit(1); return *this; }
  StreamBuilder& uncompressed() { return option(unsigned(default_id())); }
  // A plain sample of the working width (no-compression data, reference sample).
  StreamBuilder& sample(uint64_t v) { bits(v, n_); return *this; }
  StreamBuilder& samples(std::initializer_list<uint64_t> vs) {
    for (uint64_t v : vs) sample(v);
    return *this;
  }
  StreamBuilder& samples(const std::vector<uint64_t>& vs) {
    for (uint64_t v : vs) sample(v);
    return *this;
  }
  StreamBuilder& fs(uint64_t m) { BitWriter::fs(m); return *this; }
  StreamBuilder& fs(std::initializer_list<uint64_t> ms) {
    for (uint64_t m : ms) BitWriter::fs(m);
    return *this;
  }
  // A whole split-sample block of values with parameter k (option ID k + 1):
  // the FS-coded high parts first, then the k low bits of every value.
  StreamBuilder& split(int k, const std::vector<uint64_t>& values) {
    option(unsigned(k + 1));
    for (uint64_t v : values) BitWriter::fs(v >> k);
    for (uint64_t v : values) bits(v & ((uint64_t(1) << k) - 1), k);
    return *this;
  }

 private:
  int n_;
  int j_;
};

// Header bytes of the library's own stream format.
inline std::vector<uint8_t> long_header(bool msb_first, int mode, int width,
                                        int block, int scanline, uint8_t size_byte = 0) {
  uint32_t t = (1u << 30) | (uint32_t(msb_first) << 29) | (uint32_t(mode) << 26) |
               (uint32_t(width - 1) << 22) | (uint32_t(block / 2 - 1) << 17) |
               (uint32_t(scanline - 1) << 3);
  return {uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), size_byte};
}
inline std::vector<uint8_t> extended_header(bool msb_first, int mode, int width,
                                            int block, int scanline, uint8_t size_byte = 0) {
  uint32_t t = (1u << 29) | (uint32_t(msb_first) << 28) | (uint32_t(mode) << 25) |
               (uint32_t(width - 1) << 19) | (uint32_t(block / 2 - 1) << 14) |
               uint32_t(scanline - 1);
  return {uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), size_byte};
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace dalmer_test

#endif
