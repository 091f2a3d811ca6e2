// reference_model.cpp - the plain decoder behind the differential tests.
//
// Written for reading, not for speed: every field of the coded stream is taken
// one bit at a time from a 32-bit bit buffer that is refilled word by word
// exactly as the format describes, so the moment the reader would need a word
// that does not exist is plain to see.  See reference_model.h.
#include "support/reference_model.h"

#include <dalmer.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace dalmer_model {
namespace {

// The decoder's messages, spelt out here on purpose: the library keeps its own
// copies, and a difference in a single character must show in the tests.
const char kOutOfMemory[] = "Out of Memory.\n";
const char kHeaderPrematureEnd[] = "Premature end of memory while reading header.\n";
const char kHeaderFormat[] = "Header format error - kapro file has been corrupted.\n";
const char kHeaderSizeFormat[] = "Unknown file size format in input file.\n";
const char kHeaderMode[] = "This decoder program does not support the encoded mode.\n";
const char kHeaderWidth[] = "This decoder program does not support the encoded sample width.\n";
const char kBadBitsPerPixel[] = "Bits per pixel must be from 1 to 32.  Check -n value.\n";
const char kBadPixelsPerBlock[] =
    "Pixels per block must be even and from 2 to 64.  Check -j value.\n";
const char kBadPixelsPerScanline[] = "Pixels per scanline must be 1 or more.  Check -s value.\n";
const char kRunPastScanline[] = "Decoded more blocks than in scanline.  Check -s value.\n";
const char kReadPastEnd[] =
    "Decoded past the end of the coded data - kapro file has been corrupted.\n";

constexpr int64_t kChunkBytes = 131072;  // bytes staged at a time
constexpr int kValueSlots = 8192;        // the value array: 128 blocks of 64
constexpr int kGuardWords = 3;

// The short header form's tables: widths, block sizes, scanline multipliers.
const int32_t kShortWidths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
const int32_t kShortBlocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
const int32_t kShortMultipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};

// The inverse of the second-extension code: code -> (first, second) member.
const uint8_t kExt2First[36] = {0, 1, 0, 2, 1, 0, 3, 2, 1, 0, 4, 3, 2, 1, 0, 5, 4, 3,
                                2, 1, 0, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};
const uint8_t kExt2Second[36] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 1, 2,
                                 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 7};

// Thrown by the bit reader when it would have to append a fourth word past
// the valid words, and by the zero-block option when a run leaves the scanline.
struct ReadPastEnd {};
struct RunPastScanline {};

// The caller's input, as the decoder state holds it.
struct Input {
  const uint8_t* data;
  int64_t count;  // bytes not yet read, never negative here
};

// ---------------------------------------------------------------------------
// Staging and bit reader.

enum class Staging { kContinue, kEndOfInput, kPastEnd };

class BitReader {
 public:
  // The staging check, made at the start of every reference interval.
  Staging staging_check(Input& input, int64_t pixels_per_scanline) {
    // 1. Enough words on hand: nothing to do.
    if (end_ - position_ > 4 * pixels_per_scanline) return Staging::kContinue;

    // 2. Take a chunk of the input.
    int64_t length = std::min(input.count, kChunkBytes);
    std::vector<uint8_t> chunk(input.data, input.data + length);
    input.data += length;
    input.count -= length;

    // 3. An empty chunk: the end of input once every staged bit is used up
    //    and zero; otherwise go on with the words on hand.
    if (length == 0) {
      if (buffer_ == 0 && position_ >= end_) return Staging::kEndOfInput;
      return Staging::kContinue;
    }
    // The reader has already taken guard words into the bit buffer where the
    // new bytes belong: the interval before ended in corrupt data.
    if (position_ > end_) return Staging::kPastEnd;

    // 4. An odd chunk gets one zero byte.
    if (chunk.size() % 2 != 0) chunk.push_back(0);

    // 5.-7. Keep the words not yet appended, convert the chunk behind them,
    //       then the three zero guard words.
    std::vector<uint16_t> words(words_.begin() + position_, words_.begin() + end_);
    for (size_t i = 0; i < chunk.size(); i += 2) {
      words.push_back(uint16_t(chunk[i] * 256 + chunk[i + 1]));
    }
    end_ = int64_t(words.size());
    for (int i = 0; i < kGuardWords; ++i) words.push_back(0);
    words_ = std::move(words);

    // 8. Back to the first word.
    position_ = 0;

    // 9. The first staging of the run fills the bit buffer with two words.
    if (count_ == 0) {
      buffer_ = uint32_t(words_[0]) * 65536u + words_[1];
      count_ = 32;
      position_ = 2;
    }
    return Staging::kContinue;
  }

  // Consume one bit, then the refill step.
  uint32_t bit() {
    ++consumed_;
    uint32_t b = buffer_ >> 31;
    buffer_ <<= 1;
    count_ -= 1;
    refill();
    return b;
  }

  // The next m bits (0 to 32), first bit most significant.
  uint32_t bits(int m) {
    uint32_t value = 0;
    for (int i = 0; i < m; ++i) value = (value << 1) | bit();
    return value;
  }

  // A fundamental-sequence codeword: zero bits counted up to the one bit,
  // modulo 2^32.
  uint32_t fs() {
    uint32_t m = 0;
    while (bit() == 0) ++m;
    return m;
  }

  // Bits consumed since the start of the coded stream.
  int64_t consumed() const { return consumed_; }

 private:
  // When 16 or fewer valid bits remain, append the word at the word position.
  // Only the valid words and the three guard words after them exist.
  void refill() {
    if (count_ > 16) return;
    if (position_ >= end_ + kGuardWords) throw ReadPastEnd();
    buffer_ |= uint32_t(words_[position_]) << (16 - count_);
    position_ += 1;
    count_ += 16;
  }

  std::vector<uint16_t> words_;  // valid words, then the guard words
  int64_t position_ = 0;         // next word to append
  int64_t end_ = 0;              // one past the last valid word
  uint32_t buffer_ = 0;          // next unread bits, left-aligned
  int count_ = 0;                // valid bits in the buffer
  int64_t consumed_ = 0;
};

// ---------------------------------------------------------------------------
// The decoder state of one call.

struct Decoder {
  explicit Decoder(ProcessState& state) : st(state) {}

  ProcessState& st;
  std::string messages;
  int32_t error_count = 0;

  bool byte_planes = false;
  int32_t bits_per_pixel = 0, pixels_per_block = 0, pixels_per_scanline = 0;
  int32_t compression_mode = 0, msb_first = 1;

  // Derived by the set-up.
  int64_t blocks_per_scanline = 0;
  int32_t bytes_per_pixel = 0;
  uint32_t default_id = 0;
  int id_width = 0;

  Input input{nullptr, 0};
  int64_t output_pixel_count = 0;
  std::vector<uint8_t> written;  // the bytes written at bptr so far, in order
  std::vector<int64_t> interval_end_bits;
  BlockCensus census;

  void announce(const char* text) {
    messages += text;
    messages += '\n';
    error_count += 1;
  }
};

// ---------------------------------------------------------------------------
// Stream header.

uint32_t take_header_byte(Decoder& d) {
  if (d.input.count > 0) {
    uint32_t b = *d.input.data;
    d.input.data += 1;
    d.input.count -= 1;
    return b;
  }
  d.announce(kHeaderPrematureEnd);
  return 0;
}

void read_header(Decoder& d) {
  uint32_t first = take_header_byte(d);
  uint32_t second = take_header_byte(d);
  uint32_t w = first * 256 + second;
  uint32_t mode = 0;

  if (w & 0x8000u) {  // short form
    d.msb_first = int32_t((w >> 14) & 1);
    mode = (w >> 12) & 3;
    d.bits_per_pixel = kShortWidths[(w >> 9) & 7];
    d.pixels_per_block = kShortBlocks[(w >> 6) & 7];
    d.pixels_per_scanline = d.pixels_per_block * kShortMultipliers[(w >> 2) & 15];
  } else if (w & 0x6000u) {  // long or extended form: two more bytes
    uint32_t third = take_header_byte(d);
    uint32_t fourth = take_header_byte(d);
    uint32_t t = w * 65536u + third * 256u + fourth;
    if (w & 0x4000u) {  // long form
      d.msb_first = int32_t((t >> 29) & 1);
      mode = (t >> 26) & 7;
      d.bits_per_pixel = int32_t((t >> 22) & 15) + 1;
      d.pixels_per_block = 2 * int32_t((t >> 17) & 31) + 2;
      d.pixels_per_scanline = int32_t((t >> 3) & 0x3FFF) + 1;
    } else {  // extended form
      d.msb_first = int32_t((t >> 28) & 1);
      mode = (t >> 25) & 7;
      d.bits_per_pixel = int32_t((t >> 19) & 63) + 1;
      d.pixels_per_block = 2 * int32_t((t >> 14) & 31) + 2;
      d.pixels_per_scanline = int32_t(t & 0x3FFF) + 1;
    }
  } else {
    d.announce(kHeaderFormat);
    return;
  }

  // The size field: checked and stepped over; its count is not used.
  uint32_t size_byte = take_header_byte(d);
  if (size_byte == 0 || (size_byte & 0x80u)) {
    // one byte
  } else if (size_byte & 0x40u) {
    for (int i = 0; i < 3; ++i) take_header_byte(d);
  } else {
    d.announce(kHeaderSizeFormat);
    return;
  }

  if (mode <= 1) {
    d.compression_mode = int32_t(mode);
  } else {
    d.announce(kHeaderMode);
  }

  // Widths the decoder cannot store: above 32 bits, or above the one byte per
  // sample of the planes of a byte-plane call.
  if (d.bits_per_pixel > 32 || (d.byte_planes && d.bits_per_pixel > 8)) {
    d.announce(kHeaderWidth);
  }
}

// ---------------------------------------------------------------------------
// The engine.

// floor(v / 2), the arithmetic shift right by one bit.
int32_t halve(int32_t v) { return int32_t(v >= 0 ? v / 2 : -((-int64_t(v) + 1) / 2)); }

// 32-bit two's-complement sum and difference.
int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

class Engine {
 public:
  explicit Engine(Decoder& d) : d_(d), value_(kValueSlots, 0) {}

  void run() {
    ProcessState& st = d_.st;
    const int32_t J = d_.pixels_per_block;
    const int32_t S = d_.pixels_per_scanline;

    // Run set-up.
    st.pixels_per_reference = st.blocks_per_reference * J;
    if (st.pixels_per_reference > S) {
      st.pixels_per_reference = S;
      st.blocks_per_reference = S / J;
    }

    bool new_scanline = true;
    int32_t remainder = 0;
    for (;;) {
      if (new_scanline) remainder = S;
      int32_t length;
      if (remainder > st.pixels_per_reference) {
        length = st.pixels_per_reference;
        remainder -= st.pixels_per_reference;
        new_scanline = false;
      } else {
        length = remainder;
        remainder = 0;
        new_scanline = true;
      }
      st.pixels_to_process = length;
      // A partial last block counts as a block: it is coded in full.
      const int64_t blocks = (int64_t(length) + J - 1) / J;

      // Four words per scanline sample are kept staged ahead; a scanline
      // shorter than a block counts as J samples, since each of its
      // intervals is coded as a full block.
      switch (reader_.staging_check(d_.input, std::max(S, J))) {
        case Staging::kEndOfInput:
          return;
        case Staging::kPastEnd:
          d_.announce(kReadPastEnd);
          return;
        case Staging::kContinue:
          break;
      }

      try {
        decode_interval(blocks);
      } catch (const ReadPastEnd&) {
        d_.announce(kReadPastEnd);
        return;
      } catch (const RunPastScanline&) {
        d_.announce(kRunPastScanline);
        return;
      }
      write_interval(length);
      d_.interval_end_bits.push_back(reader_.consumed());
    }
  }

 private:
  uint32_t sample_bits() { return reader_.bits(d_.bits_per_pixel); }

  void decode_interval(int64_t blocks) {
    const int32_t J = d_.pixels_per_block;
    int64_t block = 1;
    if (d_.compression_mode == 1) {
      // The first block: option ID, selector bit, reference sample in slot 0,
      // then the option's data for slots 1 to J - 1.
      uint32_t id = reader_.bits(d_.id_width);
      uint32_t selector = id == 0 ? reader_.bit() : 0;
      value_[0] = sample_bits();
      d_.census.reference_blocks += 1;
      block = decode_block(id, selector, 1, 1, true, blocks);
    }
    while (block <= blocks) {
      uint32_t id = reader_.bits(d_.id_width);
      uint32_t selector = id == 0 ? reader_.bit() : 0;
      block = decode_block(id, selector, block, (block - 1) * J, false, blocks);
    }
  }

  // Decodes block `block` (1-based within the interval) into slots
  // first .. block * J - 1 and returns the block number to go on with.
  int64_t decode_block(uint32_t id, uint32_t selector, int64_t block, int64_t first,
                       bool with_reference, int64_t blocks) {
    const int64_t J = d_.pixels_per_block;
    const int64_t last = block * J;  // one past the block's last slot
    long_codeword_noted_ = false;

    if (id == 0 && selector == 0) {  // zero-block run
      uint32_t m = reader_.fs();
      int64_t run;
      if (m < 4) {
        run = int64_t(m) + 1;
      } else if (m == 4) {  // the remainder of the segment
        run = std::min<int64_t>(64 - (block - 1) % 64, d_.blocks_per_scanline - (block - 1));
      } else {
        run = m;
      }
      if (block + run - 1 > d_.blocks_per_scanline) throw RunPastScanline();
      d_.census.zero_runs += 1;
      d_.census.zero_blocks += std::min(block + run - 1, blocks) - block + 1;
      int64_t fill_end = std::min(block + run - 1, blocks) * J;
      for (int64_t i = first; i < fill_end; ++i) value_[size_t(i)] = 0;
      return block + run;
    }

    if (id == 0) {  // second extension: J/2 codes, each a pair of values
      std::vector<uint32_t> codes;
      for (int64_t i = 0; i < J / 2; ++i) codes.push_back(fs_counted());
      d_.census.second_extension += 1;
      const int64_t base = (block - 1) * J;
      for (int64_t i = 0; i < J / 2; ++i) {
        uint32_t c = codes[size_t(i)] > 35 ? 0 : codes[size_t(i)];
        if (with_reference && i == 0) {
          value_[1] = kExt2Second[c];  // slot 0 holds the reference sample
        } else {
          value_[size_t(base + 2 * i)] = kExt2First[c];
          value_[size_t(base + 2 * i + 1)] = kExt2Second[c];
        }
      }
      return block + 1;
    }

    if (id == 1) {  // fundamental sequence
      for (int64_t i = first; i < last; ++i) value_[size_t(i)] = fs_counted();
      d_.census.fs += 1;
      return block + 1;
    }

    if (id == d_.default_id) {  // no compression
      for (int64_t i = first; i < last; ++i) value_[size_t(i)] = sample_bits();
      d_.census.no_compression += 1;
      return block + 1;
    }

    // Split sample, k = ID - 1: all high parts, then all groups of low bits.
    const int k = int(id) - 1;
    for (int64_t i = first; i < last; ++i) value_[size_t(i)] = fs_counted();
    d_.census.split[k] += 1;
    for (int64_t i = first; i < last; ++i) {
      uint32_t low = reader_.bits(k);
      value_[size_t(i)] = uint32_t(uint64_t(value_[size_t(i)]) << k) | low;
    }
    return block + 1;
  }

  // An FS codeword, noting in the census a block that holds a long one.
  uint32_t fs_counted() {
    const uint32_t m = reader_.fs();
    if (m >= 32 && !long_codeword_noted_) {
      d_.census.long_codewords += 1;
      long_codeword_noted_ = true;
    }
    return m;
  }

  void write_interval(int32_t length) {
    int64_t w = std::min<int64_t>(length, d_.output_pixel_count);
    // Lowered by the interval's full length.  A count that is already
    // negative writes nothing whatever its value; it is held at its floor
    // rather than wrapped past INT64_MIN.
    d_.output_pixel_count = d_.output_pixel_count < std::numeric_limits<int64_t>::min() + length
                                ? std::numeric_limits<int64_t>::min()
                                : d_.output_pixel_count - length;
    if (w == 0) d_.st.output_buffer_full = 1;
    if (w <= 0) return;

    if (d_.compression_mode == 0) {
      for (int64_t i = 0; i < w; ++i) put(value_[size_t(i)]);
    } else if (d_.bits_per_pixel <= 30) {
      reconstruct_32(w);
    } else {
      reconstruct_64(w);
    }
  }

  // The inverse mapping in 32-bit two's complement, as the format states it.
  void reconstruct_32(int64_t w) {
    const int32_t xmax = int32_t((uint32_t(1) << d_.bits_per_pixel) - 1);
    int32_t p = int32_t(value_[0]);
    put(uint32_t(p));
    for (int64_t i = 1; i < w; ++i) {
      int32_t d = int32_t(value_[size_t(i)]);
      int32_t x;
      if (d >= add32(p, p)) {
        x = d;
      } else if (d > add32(sub32(xmax, p), sub32(xmax, p))) {
        x = sub32(xmax, d);
      } else if (d & 1) {
        x = sub32(p, halve(add32(d, 1)));
      } else {
        x = add32(p, halve(d));
      }
      put(uint32_t(x));
      p = x;
    }
  }

  // Widths 31 and 32: the values taken as unsigned, the same four tests in
  // 64-bit arithmetic, nothing clamped, the low 32 bits written.
  void reconstruct_64(int64_t w) {
    const int64_t xmax = (int64_t(1) << d_.bits_per_pixel) - 1;
    int64_t p = int64_t(value_[0]);
    put(uint32_t(uint64_t(p)));
    for (int64_t i = 1; i < w; ++i) {
      int64_t d = int64_t(value_[size_t(i)]);
      int64_t x;
      if (d >= 2 * p) {
        x = d;
      } else if (d > 2 * (xmax - p)) {
        x = xmax - d;
      } else if (d % 2 != 0) {
        x = p - (d + 1) / 2;
      } else {
        x = p + d / 2;
      }
      put(uint32_t(uint64_t(x)));
      p = x;
    }
  }

  // The sample writer: the low 1, 2 or 4 bytes of v in msb_first order.
  void put(uint32_t v) {
    std::vector<uint8_t>& out = d_.written;
    switch (d_.bytes_per_pixel) {
      case 1:
        out.push_back(uint8_t(v));
        break;
      case 2:
        if (d_.msb_first) {
          out.push_back(uint8_t(v >> 8));
          out.push_back(uint8_t(v));
        } else {
          out.push_back(uint8_t(v));
          out.push_back(uint8_t(v >> 8));
        }
        break;
      default:
        if (d_.msb_first) {
          for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
        } else {
          for (int shift = 0; shift <= 24; shift += 8) out.push_back(uint8_t(v >> shift));
        }
        break;
    }
  }

  Decoder& d_;
  BitReader reader_;
  bool long_codeword_noted_ = false;  // this block is in the census's long_codewords
  std::vector<uint32_t> value_;  // the value array, one slot per sample
};

}  // namespace

CallResult decode(ProcessState& st, uint32_t options_mask, int32_t bits_per_pixel,
                  int32_t pixels_per_block, int32_t pixels_per_scanline,
                  const uint8_t* in, int64_t in_bytes, uint8_t* out, int64_t out_pixels) {
  Decoder d(st);
  CallResult r;

  // 1. Load the state from the arguments.
  d.compression_mode = (options_mask & KAPRO_PREDICTIVE) ? 1 : 0;
  d.msb_first = (options_mask & KAPRO_MSB_FIRST) ? 1 : 0;
  d.bits_per_pixel = bits_per_pixel;
  d.pixels_per_block = pixels_per_block;
  d.pixels_per_scanline = pixels_per_scanline;
  st.blocks_per_reference = 128;
  d.input = Input{in, in_bytes < 0 ? 0 : in_bytes};

  // 2. A byte-plane call: the scratch array of P bytes per sample, then a
  //    working width of 8.
  const int64_t planes = bits_per_pixel / 8;
  d.byte_planes = bits_per_pixel == 32 || bits_per_pixel == 64;
  if (d.byte_planes) {
    if (out_pixels < 0 || out_pixels > std::numeric_limits<int64_t>::max() / planes) {
      d.announce(kOutOfMemory);
      r.result = KAPRO_OUT_OF_MEMORY;
      r.messages = d.messages;
      return r;
    }
    d.bits_per_pixel = 8;
  }

  // 3. The stream header.
  if (!(options_mask & KAPRO_RAW)) {
    read_header(d);
    if (d.error_count != 0) {
      r.result = KAPRO_DECODE_ERROR;
      r.messages = d.messages;
      return r;
    }
  }

  // Parameters the engine cannot decode; the first failing test only.
  if (d.bits_per_pixel < 1 || d.bits_per_pixel > 32) {
    d.announce(kBadBitsPerPixel);
  } else if (d.pixels_per_block % 2 != 0 || d.pixels_per_block < 2 || d.pixels_per_block > 64) {
    d.announce(kBadPixelsPerBlock);
  } else if (d.pixels_per_scanline < 1) {
    d.announce(kBadPixelsPerScanline);
  }
  if (d.error_count != 0) {
    r.result = KAPRO_DECODE_ERROR;
    r.messages = d.messages;
    return r;
  }

  // 4.-5. Set-up.
  d.blocks_per_scanline =
      (int64_t(d.pixels_per_scanline) + d.pixels_per_block - 1) / d.pixels_per_block;
  if (d.bits_per_pixel > 16) {
    d.bytes_per_pixel = 4;
    d.default_id = 31;
  } else if (d.bits_per_pixel <= 8) {
    d.bytes_per_pixel = 1;
    d.default_id = 7;
  } else {
    d.bytes_per_pixel = 2;
    d.default_id = 15;
  }
  d.id_width = d.bytes_per_pixel == 1 ? 3 : d.bytes_per_pixel == 2 ? 4 : 5;
  st.output_buffer_full = 0;

  // 6. The engine, with the caller's sample limit (P per sample in a
  //    byte-plane call).
  d.output_pixel_count = d.byte_planes ? planes * out_pixels : out_pixels;
  Engine(d).run();
  r.messages = d.messages;
  r.engine_output = d.written;
  r.interval_end_bits = d.interval_end_bits;
  r.census = d.census;

  const std::vector<uint8_t>& bytes = d.written;
  const int64_t total = int64_t(bytes.size());
  if (!d.byte_planes) {
    if (out != nullptr && total > 0) std::memcpy(out, bytes.data(), size_t(total));
    r.out_bytes_written = total;
    r.result = d.error_count != 0 ? KAPRO_DECODE_ERROR : total;
    return r;
  }

  // Byte planes: nothing reaches `out` after an error; otherwise plane j of
  // the scratch array becomes byte j of every sample.
  if (d.error_count != 0) {
    r.result = KAPRO_DECODE_ERROR;
    return r;
  }
  const int64_t count = total / planes;
  if (out != nullptr) {
    for (int64_t j = 0; j < planes; ++j) {
      for (int64_t s = 0; s < count; ++s) out[s * planes + j] = bytes[size_t(j * count + s)];
    }
  }
  r.out_bytes_written = count * planes;
  r.result = total;
  return r;
}

}  // namespace dalmer_model
