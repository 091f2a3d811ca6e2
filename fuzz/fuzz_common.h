// fuzz_common.h - what the fuzz targets share: how a fuzz input becomes a
// decode call, an independent reading of the stream header, exact-size output
// buffers, and the capture of the messages printed on standard output.
//
// A decode input is a call prefix followed by the coded bytes:
//
//   byte 0        options mask, bits 0-7 (16 MSB first, 32 predictive, 128 raw)
//   byte 1        flags: bits 0-1 = 3 gives a negative in_bytes (bit 2: -1 or
//                 INT64_MIN), else in_bytes is the length of the input;
//                 for fuzz_stages, bit 0 aligns the stretched input to an
//                 interval and bit 1 stretches it across two 131072-byte
//                 stages of input instead of one (see below), and in_bytes is
//                 never negative; bit 3 sets mask
//                 bit 8, bits 6-7 set mask bits 30-31 (both ignored by the
//                 decoder); bits 4-5 pick the values the exported variables
//                 hold before the call
//   stretch       1 byte s, only for fuzz_stages
//   width tag     1 byte, or 0xFF and 4 bytes (little-endian int32)
//   block tag     1 byte, or 0xFF and 4 bytes
//   scanline tag  1 to 3 bytes, or 0xFF and 4 bytes
//   out tag       1 to 3 bytes, or 0xFE/0xFF and 8 bytes (little-endian int64)
//   coded bytes   everything after the prefix: the call's input
//
// A fuzz input is at most a few kB, far from the stage size of the input
// staging.  fuzz_stages stretches every input: it puts 131072 (or 262144)
// - 2 s bytes of 0xFF after the header, so that the stage boundary falls 2 s
// bytes into the fuzzed bytes.  An all-ones stream is well formed whatever
// the parameters: every block is a no-compression block of all-ones samples.
// Aligned, the all-ones bits end where a reference interval ends (the last
// whole interval that fits), and the fuzzed bytes follow from that bit on, so
// that they start a new interval just before the boundary.  Decoding the
// filler takes milliseconds, which is why the other targets never stretch.
//
// The one-byte tags mostly give values the decoder accepts, and now and then
// the awkward ones (see decode_width() and the others below).  make_corpus
// writes prefixes with encode_call(), the inverse.
#ifndef DALMER_FUZZ_COMMON_H
#define DALMER_FUZZ_COMMON_H

#include <dalmer.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dalmer_fuzz {

constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// ---------------------------------------------------------------------------
// Reading the input.

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // A byte past the end reads as 0.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t rest_size() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline void put_u32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void put_u64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Width: 1 to 31 mostly, 32 and 64 (byte planes) often, a few refused ones.
inline int32_t decode_width(Reader& r) {
  const uint8_t t = r.byte();
  if (t < 0xC0) return 1 + t % 31;
  if (t < 0xE0) return 32;
  if (t < 0xF8) return 64;
  static const int32_t awkward[7] = {0, -1, 33, 65, 48, kI32Min, kI32Max};
  if (t < 0xFF) return awkward[t - 0xF8];
  return int32_t(r.u32());
}

// Block size: even 2 to 64 mostly, odd 1 to 63, and the refused ones.
inline int32_t decode_block(Reader& r) {
  const uint8_t t = r.byte();
  if (t < 0xC0) return 2 * (1 + t % 32);
  if (t < 0xE0) return 2 * (t - 0xC0) + 1;
  static const int32_t awkward[31] = {0,   -2,  -1,  65,   66,      67,      128,  1000,
                                      -64, 2,   64,  32,   34,      62,      63,   1 << 16,
                                      8,   16,  -3,  4096, kI32Max, kI32Min, -128, 96,
                                      100, 126, 130, 8192, 8193,    -65,     70};
  if (t < 0xFF) return awkward[t - 0xE0];
  return int32_t(r.u32());
}

// Scanline: short ones (shorter than a block, a few blocks), any length a
// header can state, and the lengths around the staging and interval limits.
inline int32_t decode_scanline(Reader& r) {
  const uint8_t t = r.byte();
  if (t < 0x40) return 1 + t;
  if (t < 0x80) {
    const uint32_t u = r.byte() | uint32_t(r.byte()) << 8;
    return int32_t(1 + u % 16384);
  }
  if (t < 0xC0) return int32_t(1 + ((uint32_t(t - 0x80) << 8) | r.byte()));  // 1..16384
  static const int32_t awkward[63] = {
      0,       -1,      -5,     kI32Min, kI32Max, 16383,  16384,  16385,  8191,   8192,  8193,
      20000,   100000,  1 << 20, 1024,   1025,    1028,   1032,   1023,   2048,   4096,  8200,
      128 * 2, 128 * 4, 128 * 8, 128 * 16, 128 * 32, 128 * 64, 128 * 64 + 1, 128 * 64 - 1,
      128 * 32 + 1, 128 * 16 + 3, 100,  1000, 3000, 65536, 65535, 131072, 262144, 1 << 24,
      kI32Max - 1, kI32Max / 2, -16384, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 31, 32, 33,
      63, 64, 65, 127};
  if (t < 0xFF) return awkward[t - 0xC0];
  return int32_t(r.u32());
}

// Sample limit: small and medium counts, and the awkward ones.
inline int64_t decode_out_pixels(Reader& r) {
  const uint8_t t = r.byte();
  if (t < 0x40) return t;
  if (t < 0xC0) return int64_t(uint32_t(t - 0x40) << 8 | r.byte());  // 0..32767
  if (t < 0xE0) {
    const uint32_t u = r.byte() | uint32_t(r.byte()) << 8;
    return int64_t(uint32_t(t - 0xC0) << 16 | u);  // 0..2^21 - 1
  }
  static const int64_t awkward[30] = {-1,
                                      -2,
                                      -1000,
                                      kI64Min,
                                      kI64Min + 1,
                                      kI64Max,
                                      kI64Max - 1,
                                      kI64Max / 4,
                                      kI64Max / 4 + 1,
                                      kI64Max / 8,
                                      kI64Max / 8 + 1,
                                      int64_t(1) << 62,
                                      int64_t(1) << 32,
                                      int64_t(1) << 31,
                                      (int64_t(1) << 31) - 1,
                                      int64_t(1) << 16,
                                      (int64_t(1) << 16) + 1,
                                      int64_t(1) << 20,
                                      -(int64_t(1) << 32),
                                      kI64Min / 2,
                                      8192,
                                      8191,
                                      8193,
                                      16384,
                                      1024,
                                      1,
                                      2,
                                      3,
                                      kI32Max,
                                      int64_t(kI32Max) + 1};
  if (t < 0xFE) return awkward[t - 0xE0];
  return int64_t(r.u64());
}

// The values the exported variables hold before a call (a host may write
// them): output_buffer_full, pixels_per_reference, blocks_per_reference,
// pixels_to_process.
struct Exported {
  int32_t buffer_full, per_reference, blocks_per_ref, to_process;
  bool operator==(const Exported& o) const {
    return buffer_full == o.buffer_full && per_reference == o.per_reference &&
           blocks_per_ref == o.blocks_per_ref && to_process == o.to_process;
  }
};
inline const Exported kPresets[4] = {
    {0, 0, 0, 0}, {1, 8192, 64, 100}, {-1, kI32Min, kI32Max, -7}, {7, 16384, 1, 16384}};

inline Exported read_exported() {
  return {kapro_output_buffer_full, pixels_per_reference, blocks_per_reference,
          pixels_to_process};
}
inline void write_exported(const Exported& e) {
  kapro_output_buffer_full = e.buffer_full;
  pixels_per_reference = e.per_reference;
  blocks_per_reference = e.blocks_per_ref;
  pixels_to_process = e.to_process;
}

// ---------------------------------------------------------------------------
// The stream header, read again here from the format's description, so that
// the targets know the width in effect and what the reader must announce.

inline const char kOutOfMemory[] = "Out of Memory.\n";
inline const char kPrematureEnd[] = "Premature end of memory while reading header.\n";
inline const char kHeaderFormat[] = "Header format error - kapro file has been corrupted.\n";
inline const char kSizeFormat[] = "Unknown file size format in input file.\n";
inline const char kMode[] = "This decoder program does not support the encoded mode.\n";
inline const char kWidth[] = "This decoder program does not support the encoded sample width.\n";
inline const char kBadWidth[] = "Bits per pixel must be from 1 to 32.  Check -n value.\n";
inline const char kBadBlock[] = "Pixels per block must be even and from 2 to 64.  Check -j value.\n";
inline const char kBadScanline[] = "Pixels per scanline must be 1 or more.  Check -s value.\n";
inline const char kRunPastScanline[] = "Decoded more blocks than in scanline.  Check -s value.\n";
inline const char kReadPastEnd[] =
    "Decoded past the end of the coded data - kapro file has been corrupted.\n";

struct Header {
  std::string messages;  // as printed: each text and the newline puts() adds
  bool error = false;
  int64_t consumed = 0;  // bytes taken from the input
  int form = 0;          // 0 none (first word refused), 1 short, 2 long, 3 extended
  int32_t msb_first = 0, mode = 0, width = 0, block = 0, scanline = 0;
};

inline Header read_header(const uint8_t* in, int64_t count, bool byte_planes) {
  static const int32_t widths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
  static const int32_t blocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
  static const int32_t multipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16,
                                          18, 20, 24, 32, 34, 36, 40, 48};
  Header h;
  auto say = [&](const char* text) {
    h.messages += text;
    h.messages += '\n';
    h.error = true;
  };
  auto take = [&]() -> uint32_t {
    if (h.consumed < count) return in[h.consumed++];
    say(kPrematureEnd);
    return 0;
  };
  const uint32_t b0 = take(), b1 = take();
  const uint32_t w = b0 << 8 | b1;
  uint32_t mode;
  if (w >> 15) {
    h.form = 1;
    h.msb_first = (w >> 14) & 1;
    mode = (w >> 12) & 3;
    h.width = widths[(w >> 9) & 7];
    h.block = blocks[(w >> 6) & 7];
    h.scanline = h.block * multipliers[(w >> 2) & 15];
  } else if ((w >> 13) != 0) {
    const uint32_t b2 = take(), b3 = take();
    const uint32_t t = w << 16 | b2 << 8 | b3;
    if (w >> 14) {
      h.form = 2;
      h.msb_first = (t >> 29) & 1;
      mode = (t >> 26) & 7;
      h.width = int32_t((t >> 22) & 0xF) + 1;
      h.block = 2 * (int32_t((t >> 17) & 0x1F) + 1);
      h.scanline = int32_t((t >> 3) & 0x3FFF) + 1;
    } else {
      h.form = 3;
      h.msb_first = (t >> 28) & 1;
      mode = (t >> 25) & 7;
      h.width = int32_t((t >> 19) & 0x3F) + 1;
      h.block = 2 * (int32_t((t >> 14) & 0x1F) + 1);
      h.scanline = int32_t(t & 0x3FFF) + 1;
    }
  } else {
    say(kHeaderFormat);
    return h;
  }
  const uint32_t size = take();
  if (size != 0 && size < 0x80) {
    if (size < 0x40) {
      say(kSizeFormat);
      return h;
    }
    take();
    take();
    take();
  }
  if (mode > 1) say(kMode);
  h.mode = int32_t(mode);
  if (h.width > (byte_planes ? 8 : 32)) say(kWidth);
  return h;
}

// ---------------------------------------------------------------------------
// Decode calls.

// Known, reported findings that a long run may step around so that it finds
// new ones: DALMER_FUZZ_AVOID is a comma-separated list of their names.
//   limit-underflow   a sample limit within 2^62 of INT64_MIN (lowered by
//                     every interval's length, it must not overflow)
inline bool avoiding(const char* name) {
  static const char* list = std::getenv("DALMER_FUZZ_AVOID");
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool starts = p == list || p[-1] == ',';
    const bool ends = p[n] == '\0' || p[n] == ',';
    if (starts && ends) return true;
  }
  return false;
}

struct Call {
  uint32_t mask = 0;
  int32_t width = 0, block = 0, scanline = 0;
  int64_t out_pixels = 0;
  int preset = 0;
  const uint8_t* in = nullptr;  // the coded bytes (rest of the fuzz input)
  size_t in_size = 0;
  int64_t in_bytes = 0;         // what the call is told
  int64_t stretched = 0;        // one bits put in after the header
  std::vector<uint8_t> storage; // the stretched input

  bool byte_planes() const { return width == 32 || width == 64; }
  int64_t planes() const { return width / 8; }
  bool raw() const { return (mask & KAPRO_RAW) != 0; }
  // The bytes the decoder may actually read.
  int64_t readable() const { return in_bytes < 0 ? 0 : in_bytes; }
};

enum class Stretch { kNever, kAlways };

// The bits of the whole reference intervals of all-ones blocks that fit in
// `limit` bits, for these working parameters; -1 when they are refused.
inline int64_t whole_interval_bits(int32_t width, int32_t block, int32_t scanline, int64_t limit) {
  if (width < 1 || width > 32 || block < 2 || block > 64 || block % 2 != 0 || scanline < 1) return -1;
  const int64_t id_bits = width <= 8 ? 3 : width <= 16 ? 4 : 5;
  const int64_t block_bits = id_bits + int64_t(block) * width;
  const int64_t per_reference = std::min<int64_t>(128 * int64_t(block), scanline);
  int64_t total = 0, remainder = 0;
  bool new_scanline = true;
  for (;;) {
    if (new_scanline) remainder = scanline;
    int64_t length;
    if (remainder > per_reference) {
      length = per_reference;
      remainder -= per_reference;
      new_scanline = false;
    } else {
      length = remainder;
      remainder = 0;
      new_scanline = true;
    }
    const int64_t bits = (length + block - 1) / block * block_bits;
    if (total + bits > limit) return total;
    total += bits;
  }
}

// data[0, header) + `ones` one bits + data[header, size) from that bit on,
// zero-padded to a byte.
inline std::vector<uint8_t> stretched_input(const uint8_t* data, size_t size, size_t header, int64_t ones) {
  std::vector<uint8_t> v(data, data + header);
  v.insert(v.end(), size_t(ones / 8), 0xFF);
  const unsigned shift = unsigned(ones % 8);
  if (shift == 0) {
    v.insert(v.end(), data + header, data + size);
    return v;
  }
  uint8_t carry = uint8_t(0xFF << (8 - shift));
  for (size_t i = header; i < size; ++i) {
    v.push_back(uint8_t(carry | data[i] >> shift));
    carry = uint8_t(data[i] << (8 - shift));
  }
  v.push_back(carry);
  return v;
}

inline Call decode_call(const uint8_t* data, size_t size, Stretch stretching = Stretch::kNever) {
  Reader r(data, size);
  Call c;
  c.mask = r.byte();
  const uint8_t flags = r.byte();
  if (flags & 0x08) c.mask |= 1u << 8;
  c.mask |= uint32_t(flags & 0xC0) << 24;
  c.preset = (flags >> 4) & 3;
  const int stages = stretching == Stretch::kNever ? 0 : (flags & 2) ? 2 : 1;
  const bool aligned = stages && (flags & 1);
  const uint8_t stretch = stages ? r.byte() : 0;
  c.width = decode_width(r);
  c.block = decode_block(r);
  c.scanline = decode_scanline(r);
  c.out_pixels = decode_out_pixels(r);
  if (c.out_pixels < kI64Min / 2 && avoiding("limit-underflow")) c.out_pixels = kI64Min / 2;
  c.in = r.rest();
  c.in_size = r.rest_size();
  if (stages) {
    const int64_t bytes = stages * int64_t(131072) - 2 * int64_t(stretch);
    int32_t width = c.byte_planes() ? 8 : c.width, block = c.block, scanline = c.scanline;
    size_t header = 0;
    if (!c.raw()) {
      const Header h = read_header(c.in, int64_t(c.in_size), c.byte_planes());
      header = size_t(std::min<int64_t>(h.consumed, int64_t(c.in_size)));
      width = h.width;
      block = h.block;
      scanline = h.scanline;
    }
    int64_t ones = 8 * bytes;
    if (aligned) {
      const int64_t whole = whole_interval_bits(width, block, scanline, ones);
      if (whole >= 0) ones = whole;
    }
    c.stretched = ones;
    c.storage = stretched_input(c.in, c.in_size, header, ones);
    c.in = c.storage.data();
    c.in_size = c.storage.size();
  }
  if ((flags & 3) == 3 && !stages) {
    c.in_bytes = (flags & 4) ? kI64Min : -1;
  } else {
    c.in_bytes = int64_t(c.in_size);
  }
  return c;
}

// The prefix that decode_call() reads back as these parameters (in_bytes is
// the rest of the input unless negative).
// stages (1 or 2), aligned and stretch: an input for fuzz_stages, see above.
inline std::vector<uint8_t> encode_call(uint32_t mask, int32_t width, int32_t block,
                                        int32_t scanline, int64_t out_pixels, int preset,
                                        bool negative_in_bytes, bool in_bytes_min = false,
                                        int stages = 0, uint8_t stretch = 0, bool aligned = false) {
  std::vector<uint8_t> v;
  v.push_back(uint8_t(mask));
  uint8_t flags = uint8_t((preset & 3) << 4);
  if (mask & (1u << 8)) flags |= 0x08;
  flags |= uint8_t((mask >> 24) & 0xC0);
  if (negative_in_bytes) {
    flags |= uint8_t(3 | (in_bytes_min ? 4 : 0));
  } else if (stages == 1 || stages == 2) {
    flags |= uint8_t((stages == 2 ? 2 : 0) | (aligned ? 1 : 0));
  }
  v.push_back(flags);
  if (!negative_in_bytes && (stages == 1 || stages == 2)) v.push_back(stretch);
  auto one_byte = [](int64_t want, auto decoder, int tags) -> int {
    for (int t = 0; t < tags; ++t) {
      const uint8_t b[3] = {uint8_t(t), 0, 0};
      Reader r(b, 1);
      if (decoder(r) == want) return t;
    }
    return -1;
  };
  int t = one_byte(width, [](Reader& r) { return int64_t(decode_width(r)); }, 0xFF);
  if (t >= 0) {
    v.push_back(uint8_t(t));
  } else {
    v.push_back(0xFF);
    put_u32(v, uint32_t(width));
  }
  t = one_byte(block, [](Reader& r) { return int64_t(decode_block(r)); }, 0xFF);
  if (t >= 0) {
    v.push_back(uint8_t(t));
  } else {
    v.push_back(0xFF);
    put_u32(v, uint32_t(block));
  }
  if (scanline >= 1 && scanline <= 64) {
    v.push_back(uint8_t(scanline - 1));
  } else if (scanline >= 1 && scanline <= 16384) {
    v.push_back(uint8_t(0x80 + ((scanline - 1) >> 8)));
    v.push_back(uint8_t(scanline - 1));
  } else {
    v.push_back(0xFF);
    put_u32(v, uint32_t(scanline));
  }
  if (out_pixels >= 0 && out_pixels < 0x40) {
    v.push_back(uint8_t(out_pixels));
  } else if (out_pixels >= 0 && out_pixels < 32768) {
    v.push_back(uint8_t(0x40 + (out_pixels >> 8)));
    v.push_back(uint8_t(out_pixels));
  } else {
    v.push_back(0xFE);
    put_u64(v, uint64_t(out_pixels));
  }
  return v;
}

// Bytes per output sample for a working width.
inline int64_t sample_bytes(int32_t width) { return width <= 8 ? 1 : width <= 16 ? 2 : 4; }

// The bytes `out` must hold for this call, as the interface asks: P per
// sample in a byte-plane call, else the sample size of the width in effect
// (the header's when there is one).  0 for a negative count; -1 when the
// product does not fit.
inline int64_t output_capacity(const Call& c) {
  if (c.out_pixels <= 0) return 0;
  int64_t per_sample;
  if (c.byte_planes()) {
    per_sample = c.planes();
  } else if (c.raw()) {
    per_sample = sample_bytes(c.width);
  } else {
    const Header h = read_header(c.in, c.readable(), false);
    per_sample = h.error ? 1 : sample_bytes(h.width);  // after an error nothing is written
  }
  if (c.out_pixels > kI64Max / per_sample) return -1;
  return c.out_pixels * per_sample;
}

// ---------------------------------------------------------------------------
// Output buffers of exactly the promised size.  Up to kHeapLimit bytes they
// are heap blocks, so AddressSanitizer catches a write one byte past the end;
// larger ones are fresh pages that end exactly at an inaccessible page, so
// such a write faults just the same (and a huge out_pixels, which a short
// input never fills, costs only address space).

// Index of the first of n bytes at p that is not `fill`, or -1.  Compares in
// blocks with memcmp: a byte loop here would dominate a fuzzing run.
inline int64_t first_not(const uint8_t* p, int64_t n, uint8_t fill) {
  static uint8_t block[4096];
  static uint8_t block_fill = 0;
  if (block_fill != fill || block[0] != fill) {
    std::memset(block, fill, sizeof block);
    block_fill = fill;
  }
  for (int64_t at = 0; at < n; at += int64_t(sizeof block)) {
    const size_t len = size_t(std::min<int64_t>(n - at, int64_t(sizeof block)));
    if (std::memcmp(p + at, block, len) != 0) {
      for (size_t i = 0;; ++i)
        if (p[at + int64_t(i)] != fill) return at + int64_t(i);
    }
  }
  return -1;
}

class OutputBuffer {
 public:
  static constexpr int64_t kHeapLimit = int64_t(1) << 20;
  static constexpr int64_t kReserveLimit = int64_t(1) << 36;
  // Bytes after a given point that first_changed() looks at in mapped pages.
  static constexpr int64_t kMappedWindow = int64_t(1) << 20;

  OutputBuffer(int64_t bytes, uint8_t fill) : size_(bytes), fill_(fill) {
    if (bytes <= kHeapLimit) {
      heap_ = new uint8_t[size_t(bytes)];
      std::memset(heap_, fill, size_t(bytes));
      data_ = heap_;
      return;
    }
    // Beyond kReserveLimit the promise cannot be kept even in address space;
    // no decode of a fuzz input comes near it.
    if (size_ > kReserveLimit) size_ = kReserveLimit;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t body = (size_t(size_) + page - 1) / page * page;
    map_bytes_ = body + page;
    void* m = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
      std::perror("mmap");
      std::abort();
    }
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_ + body, page, PROT_NONE) != 0) {
      std::perror("mprotect");
      std::abort();
    }
    data_ = map_ + body - size_t(size_);  // ends at the guard page
    fill_ = 0;                            // fresh pages read as zero
  }
  ~OutputBuffer() {
    delete[] heap_;
    if (map_) munmap(map_, map_bytes_);
  }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  uint8_t* data() { return data_; }
  int64_t size() const { return size_; }
  // First byte at or after `from` that no longer holds the fill, or -1.  In
  // mapped pages only a window after `from` is looked at, and a written zero
  // does not show.
  int64_t first_changed(int64_t from) const {
    if (from < 0) from = 0;
    if (from >= size_) return -1;
    int64_t n = size_ - from;
    if (!heap_ && n > kMappedWindow) n = kMappedWindow;
    const int64_t i = first_not(data_ + from, n, fill_);
    return i < 0 ? -1 : from + i;
  }

 private:
  int64_t size_;
  uint8_t fill_;
  uint8_t* heap_ = nullptr;
  uint8_t* map_ = nullptr;
  size_t map_bytes_ = 0;
  uint8_t* data_ = nullptr;
};

// ---------------------------------------------------------------------------
// Standard output of the library, captured into a memory file for the length
// of a call.

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(1);
    file_ = memfd_create("dalmer-fuzz-stdout", 0);
    if (saved_ < 0 || file_ < 0) {
      std::perror("stdout capture");
      std::abort();
    }
  }
  void begin() {
    std::fflush(stdout);
    if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0 || dup2(file_, 1) < 0) {
      std::perror("stdout capture");
      std::abort();
    }
  }
  std::string end() {
    std::fflush(stdout);
    dup2(saved_, 1);
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
      const ssize_t n = pread(file_, buf, sizeof buf, at);
      if (n <= 0) break;
      text.append(buf, size_t(n));
      at += n;
    }
    return text;
  }

 private:
  int saved_ = -1, file_ = -1;
};

// ---------------------------------------------------------------------------
// Messages.

enum class MessageKind { kNone, kOutOfMemory, kHeader, kParameter, kEngine };

// Splits printed output into messages; false when some text is not one of
// the decoder's messages followed by the newline of puts().
inline bool split_messages(const std::string& printed, std::vector<MessageKind>& kinds) {
  struct Known {
    const char* text;
    MessageKind kind;
  };
  static const Known known[] = {
      {kOutOfMemory, MessageKind::kOutOfMemory}, {kPrematureEnd, MessageKind::kHeader},
      {kHeaderFormat, MessageKind::kHeader},     {kSizeFormat, MessageKind::kHeader},
      {kMode, MessageKind::kHeader},             {kWidth, MessageKind::kHeader},
      {kBadWidth, MessageKind::kParameter},      {kBadBlock, MessageKind::kParameter},
      {kBadScanline, MessageKind::kParameter},   {kRunPastScanline, MessageKind::kEngine},
      {kReadPastEnd, MessageKind::kEngine}};
  size_t at = 0;
  while (at < printed.size()) {
    bool found = false;
    for (const Known& k : known) {
      const size_t n = std::strlen(k.text);
      if (printed.compare(at, n, k.text) == 0 && at + n < printed.size() &&
          printed[at + n] == '\n') {
        kinds.push_back(k.kind);
        at += n + 1;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Printable form of the messages, for reports.
inline std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '\n') {
      q += "\\n";
    } else {
      q += ch;
    }
  }
  return q + "\"";
}

inline void describe_call(const Call& c, FILE* f) {
  std::fprintf(f,
               "call: mask 0x%08x width %d block %d scanline %d in_bytes %lld (of %zu) "
               "out_pixels %lld, exported variables preset %d\n",
               c.mask, c.width, c.block, c.scanline, (long long)c.in_bytes, c.in_size,
               (long long)c.out_pixels, c.preset);
  std::fprintf(f, "coded bytes:");
  for (size_t i = 0; i < c.in_size && i < 64; ++i) std::fprintf(f, " %02x", c.in[i]);
  std::fprintf(f, c.in_size > 64 ? " ...\n" : "\n");
}

// A raw stream (J 64, scanline 8192, 24-bit samples) of 128 no-compression
// blocks whose one reference interval fills the whole value array, no
// sample zero: decoded before a call, it leaves non-zero values in all the
// decoder's working storage.
inline const std::vector<uint8_t>& dirtying_stream() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v;
    uint64_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int count) {
      for (int i = count - 1; i >= 0; --i) {
        acc = acc << 1 | ((value >> i) & 1);
        if (++bits == 8) {
          v.push_back(uint8_t(acc));
          acc = 0;
          bits = 0;
        }
      }
    };
    for (int block = 0; block < 128; ++block) {
      put(31, 5);
      for (int i = 0; i < 64; ++i) put(((uint32_t(block * 64 + i) * 2654435761u) >> 8) | 0x800000u, 24);
    }
    if (bits) v.push_back(uint8_t(acc << (8 - bits)));
    return v;
  }();
  return bytes;
}

}  // namespace dalmer_fuzz

#endif
