// fuzz_header.cpp - the stream header reader, every way it can end.
//
// Input: three control bytes, then up to 128 stream bytes (a header of 0 to 12
// bytes and a small coded tail):
//
//   byte 0  bits 0-2: the width argument (0, 12, 32, 64, 8, -1, 33, INT32_MAX;
//           only 32 and 64 matter with a header); bit 3 and bit 4: the mask's
//           byte-order and predictive bits, bit 5: ignored mask bits (a header
//           replaces all of them); bits 6-7: 1 truncates in_bytes to 0-12
//           bytes (byte 1, bits 0-3, modulo 13), 2 makes it negative
//   byte 1  bits 0-3: the truncated length; bits 4-6: block and scanline
//           arguments (ignored with a header); bit 7: -1 or INT64_MIN
//   byte 2  the sample limit
//
// The call never has the raw option.  The target reads the header itself
// (fuzz_common.h) and checks the library's messages against it.  After a
// header error: -4, exactly the header's messages, out untouched, the
// exported variables as they were (blocks_per_reference 128).  After a good
// header the decode must equal a raw call of the coded bytes after the header
// with the header's parameters, byte order and mode.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"

using namespace dalmer_fuzz;

namespace {

constexpr uint8_t kFill = 0x3C;
const Exported kSentinel{5, 4321, 77, 1234};

struct Outcome {
  int64_t result;
  std::string printed;
  Exported vars;
  std::vector<uint8_t> out;
};

Outcome run(StdoutCapture& capture, uint32_t mask, int32_t width, int32_t block, int32_t scanline,
            const uint8_t* in, int64_t in_bytes, int64_t out_pixels, int64_t capacity) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(capacity)]);
  std::memset(out.get(), kFill, size_t(capacity));
  write_exported(kSentinel);
  Outcome o;
  capture.begin();
  o.result = kapro_uncompress_memory(mask, width, block, scanline, in, in_bytes, out.get(), out_pixels);
  o.printed = capture.end();
  o.vars = read_exported();
  o.out.assign(out.get(), out.get() + capacity);
  return o;
}

[[noreturn]] void fail(const char* what, const Call& c, const Outcome& o, const std::string& expected) {
  std::fprintf(stderr, "fuzz_header: %s\n", what);
  describe_call(c, stderr);
  std::fprintf(stderr, "result %lld, messages %s, expected messages %s\n", (long long)o.result,
               quoted(o.printed).c_str(), quoted(expected).c_str());
  std::fprintf(stderr, "exported: %d %d %d %d\n", o.vars.buffer_full, o.vars.per_reference,
               o.vars.blocks_per_ref, o.vars.to_process);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  if (size < 3) return 0;
  static const int32_t widths[8] = {0, 12, 32, 64, 8, -1, 33, kI32Max};
  static const int32_t blocks[8] = {0, 8, 16, -2, 7, 1000, 64, 2};
  static const int32_t scanlines[8] = {0, 1, 100, 16384, -1, kI32Min, 7, 8192};
  static const int64_t limits[16] = {-1, 0, 1, 2, 7, 8, 255, 256, 1000, 4096, 8192, 16384, 65536,
                                     -1000, kI64Min, 3};
  const uint8_t c0 = data[0], c1 = data[1], c2 = data[2];

  Call c;
  c.width = widths[c0 & 7];
  c.mask = (c0 & 0x08 ? KAPRO_MSB_FIRST : 0u) | (c0 & 0x10 ? KAPRO_PREDICTIVE : 0u) |
           (c0 & 0x20 ? 0x4F0F0040u : 0u);
  c.block = blocks[(c1 >> 4) & 7];
  c.scanline = scanlines[(c1 >> 4) & 7];
  c.out_pixels = c2 < 0xF0 ? int64_t(c2) * 33 : limits[c2 - 0xF0];
  if (c.out_pixels < kI64Min / 2 && avoiding("limit-underflow")) c.out_pixels = kI64Min / 2;
  c.in = data + 3;
  c.in_size = std::min<size_t>(size - 3, 128);
  switch (c0 >> 6) {
    case 1: c.in_bytes = std::min<int64_t>(int64_t(c.in_size), (c1 & 15) % 13); break;
    case 2: c.in_bytes = (c1 & 0x80) ? kI64Min : -1; break;
    default: c.in_bytes = int64_t(c.in_size); break;
  }
  std::unique_ptr<uint8_t[]> in(new uint8_t[c.in_size]);
  if (c.in_size) std::memcpy(in.get(), c.in, c.in_size);
  c.in = in.get();

  const bool planes = c.byte_planes();
  int64_t capacity = output_capacity(c);
  if (capacity < 0) capacity = 0;
  const Outcome o = run(capture, c.mask, c.width, c.block, c.scanline, c.in, c.in_bytes,
                        c.out_pixels, capacity);
  const bool untouched = first_not(o.out.data(), int64_t(o.out.size()), kFill) < 0;
  const bool vars_kept = o.vars.buffer_full == kSentinel.buffer_full &&
                         o.vars.per_reference == kSentinel.per_reference &&
                         o.vars.to_process == kSentinel.to_process && o.vars.blocks_per_ref == 128;

  if (planes && c.out_pixels < 0) {  // refused before the header is read
    const std::string expected = std::string(kOutOfMemory) + "\n";
    if (o.result != KAPRO_OUT_OF_MEMORY || o.printed != expected || !untouched || !vars_kept)
      fail("byte-plane call with a negative out_pixels", c, o, expected);
    return 0;
  }

  const Header h = read_header(c.in, c.readable(), planes);
  if (h.error) {
    if (o.result != KAPRO_DECODE_ERROR) fail("header error without -4", c, o, h.messages);
    if (o.printed != h.messages) fail("header messages differ", c, o, h.messages);
    if (!untouched) fail("output written after a header error", c, o, h.messages);
    if (!vars_kept) fail("exported variables changed after a header error", c, o, h.messages);
    return 0;
  }

  // A good header: at most one engine message, and the same decode as the
  // raw call with the header's parameters.
  if (o.result < 0 && o.result != KAPRO_DECODE_ERROR) fail("unexpected result", c, o, "");
  std::vector<MessageKind> kinds;
  if (!split_messages(o.printed, kinds) || kinds.size() > 1 ||
      (kinds.size() == 1 && kinds[0] != MessageKind::kEngine) ||
      (o.result == KAPRO_DECODE_ERROR) != (kinds.size() == 1))
    fail("messages after a good header", c, o, "one engine message at most");

  // A raw call can state the header's parameters except where the header
  // gives what only a header can: width 32 outside a byte-plane call (a raw
  // width of 32 selects byte planes), or a width below 8 in one.
  if (!planes && h.width >= 32) return 0;
  if (planes && h.width != 8) return 0;
  const uint32_t raw_mask = KAPRO_RAW | (h.msb_first ? KAPRO_MSB_FIRST : 0u) |
                            (h.mode ? KAPRO_PREDICTIVE : 0u);
  const int64_t rest = c.readable() - h.consumed;
  const Outcome r = run(capture, raw_mask, planes ? c.width : h.width, h.block, h.scanline,
                        c.in + h.consumed, rest, c.out_pixels, capacity);
  if (r.result != o.result || r.printed != o.printed || !(r.vars == o.vars) || r.out != o.out) {
    std::fprintf(stderr,
                 "raw call: mask 0x%x width %d block %d scanline %d in_bytes %lld: result %lld, "
                 "messages %s, exported %d %d %d %d, output %s\n",
                 raw_mask, planes ? c.width : h.width, h.block, h.scanline, (long long)rest,
                 (long long)r.result, quoted(r.printed).c_str(), r.vars.buffer_full,
                 r.vars.per_reference, r.vars.blocks_per_ref, r.vars.to_process,
                 r.out == o.out ? "the same" : "different");
    fail("decode after the header differs from the raw call with the header's parameters", c, o, r.printed);
  }
  return 0;
}
