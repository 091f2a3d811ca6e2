// stream_header_info.cpp - the header's fields.
#include "stream_header_info.h"

namespace kapro_cli {

namespace {

constexpr int kShortWidths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
constexpr int kShortBlocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
constexpr int kShortMultipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};

// Scanlines declared by size byte 128 + i.
int64_t size_table_scanlines(int i) {
  if (i <= 12) return int64_t(1) << i;
  if (i <= 23) return int64_t(3) << (i - 13);
  if (i <= 33) return int64_t(5) << (i - 24);
  if (i <= 42) return int64_t(9) << (i - 34);
  if (i <= 50) return int64_t(17) << (i - 43);
  if (i <= 70) return 25 * (i - 50);
  if (i <= 100) return 500 + 50 * (i - 70);
  if (i <= 120) return 2000 + 100 * (i - 100);
  return 0;
}

int planes_of(uint32_t marker) { return marker == 1 ? 4 : marker == 2 ? 8 : 0; }

}  // namespace

bool read_stream_header(const uint8_t* data, int64_t size, HeaderInfo& h, std::string& why) {
  h = HeaderInfo{};
  if (size < 2) {
    why = "too short for a stream header";
    return false;
  }
  const uint32_t w = uint32_t(data[0]) << 8 | data[1];
  uint32_t mode = 0, marker = 0;
  int pos;
  if (w & 0x8000) {
    h.form = "short";
    h.msb_first = w >> 14 & 1;
    mode = w >> 12 & 3;
    h.bits = kShortWidths[w >> 9 & 7];
    h.block = kShortBlocks[w >> 6 & 7];
    h.scanline = h.block * kShortMultipliers[w >> 2 & 15];
    marker = w & 3;
    pos = 2;
  } else if (w & 0x6000) {
    if (size < 4) {
      why = "too short for a stream header";
      return false;
    }
    const uint32_t t = w << 16 | uint32_t(data[2]) << 8 | data[3];
    if (w & 0x4000) {
      h.form = "long";
      h.msb_first = t >> 29 & 1;
      mode = t >> 26 & 7;
      h.bits = int(t >> 22 & 15) + 1;
      h.block = 2 * int(t >> 17 & 31) + 2;
      h.scanline = int(t >> 3 & 0x3FFF) + 1;
      marker = t & 7;
    } else {
      h.form = "extended";
      h.msb_first = t >> 28 & 1;
      mode = t >> 25 & 7;
      h.bits = int(t >> 19 & 63) + 1;
      h.block = 2 * int(t >> 14 & 31) + 2;
      h.scanline = int(t & 0x3FFF) + 1;
    }
    pos = 4;
  } else {
    why = "not a stream: no header form in the first two bytes (a raw stream needs --raw)";
    return false;
  }

  if (size <= pos) {
    why = "too short for a stream header";
    return false;
  }
  const uint8_t s = data[pos];
  if (s == 0) {
    pos += 1;
  } else if (s & 0x80) {
    h.count_declared = true;
    h.declared = size_table_scanlines(s - 128) * h.scanline;
    pos += 1;
  } else if (s & 0x40) {
    if (size < pos + 4) {
      why = "too short for a stream header";
      return false;
    }
    h.count_declared = true;
    h.declared = int64_t(s & 0x3F) << 24 | int64_t(data[pos + 1]) << 16 |
                 int64_t(data[pos + 2]) << 8 | data[pos + 3];
    pos += 4;
  } else {
    why = "unknown size field in the stream header";
    return false;
  }
  if (mode > 1) {
    why = "the stream header names coding mode " + std::to_string(mode) +
          ", which the decoder does not support";
    return false;
  }
  if (h.bits > 32) {
    why = "the stream header names a sample width of " + std::to_string(h.bits) +
          " bits, which the decoder does not support";
    return false;
  }
  h.predictive = mode == 1;
  h.length = pos;
  // Only a width-8 stream can hold byte planes.
  if (h.bits == 8) h.planes = planes_of(marker);
  return true;
}

}  // namespace kapro_cli
