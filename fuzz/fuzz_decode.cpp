// fuzz_decode.cpp - kapro_uncompress_memory on any bytes and parameters.
//
// The input is a call prefix and the coded bytes (fuzz_common.h).  The coded
// bytes are copied into a heap block of exactly in_bytes bytes and the output
// buffer holds exactly what the interface promises (out_pixels samples of the
// width in effect, or P bytes per sample in a byte-plane call), so
// AddressSanitizer reports any read past the input or write past the output.
// After the call the target checks what the README promises about the
// result, the printed messages, the untouched parts of the output and the
// exported variables, and aborts when one is broken.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"

using namespace dalmer_fuzz;

namespace {

// The scratch array of a byte-plane call is P * out_pixels bytes of heap;
// keep it within what a fuzzing process may allocate.
constexpr int64_t kScratchLimit = int64_t(1) << 26;
constexpr uint8_t kFill = 0xA5;

[[noreturn]] void fail(const char* what, const Call& c, int64_t result, const std::string& printed) {
  std::fprintf(stderr, "fuzz_decode: %s\n", what);
  describe_call(c, stderr);
  std::fprintf(stderr, "result %lld, messages %s\n", (long long)result, quoted(printed).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  Call c = decode_call(data, size);
  const bool planes = c.byte_planes();
  const int64_t P = planes ? c.planes() : 1;
  const bool refused_scratch = planes && (c.out_pixels < 0 || c.out_pixels > kI64Max / P);
  if (planes && !refused_scratch && c.out_pixels * P > kScratchLimit) c.out_pixels = kScratchLimit / P;

  // The input, exactly as long as the call is told (nothing at all for a
  // negative in_bytes).
  std::unique_ptr<uint8_t[]> in(new uint8_t[c.in_size]);
  if (c.in_size) std::memcpy(in.get(), c.in, c.in_size);
  c.in = in.get();

  const int64_t capacity = output_capacity(c);
  OutputBuffer out(capacity < 0 ? kI64Max : capacity, kFill);

  write_exported(kPresets[c.preset]);
  const Exported before = read_exported();
  capture.begin();
  const int64_t result = kapro_uncompress_memory(c.mask, c.width, c.block, c.scanline, c.in,
                                                 c.in_bytes, out.data(), c.out_pixels);
  const std::string printed = capture.end();
  const Exported after = read_exported();

  std::vector<MessageKind> kinds;
  if (!split_messages(printed, kinds)) fail("printed something that is not a message", c, result, printed);
  bool header_or_parameter = false, engine = false, oom = false;
  for (MessageKind k : kinds) {
    header_or_parameter |= k == MessageKind::kHeader || k == MessageKind::kParameter;
    engine |= k == MessageKind::kEngine;
    oom |= k == MessageKind::kOutOfMemory;
  }

  // The result and the messages agree.
  if (result >= 0) {
    if (!kinds.empty()) fail("messages printed but no error returned", c, result, printed);
  } else if (result == KAPRO_OUT_OF_MEMORY) {
    if (!refused_scratch) fail("-2 without a refused scratch array", c, result, printed);
    if (kinds.size() != 1 || !oom) fail("-2 without exactly one \"Out of Memory.\"", c, result, printed);
  } else if (result == KAPRO_DECODE_ERROR) {
    if (kinds.empty()) fail("-4 without a message", c, result, printed);
    if (oom) fail("\"Out of Memory.\" with -4", c, result, printed);
    if (engine && header_or_parameter) fail("engine ran after a header or parameter error", c, result, printed);
    if (engine && kinds.size() != 1) fail("more than one engine error", c, result, printed);
  } else {
    fail("result is neither a byte count, -2 nor -4", c, result, printed);
  }
  if (refused_scratch && result != KAPRO_OUT_OF_MEMORY) fail("scratch array not refused", c, result, printed);

  // The header messages, and the parameter refusal that follows them.
  int32_t width = planes ? 8 : c.width, block = c.block, scanline = c.scanline;
  if (!refused_scratch) {
    std::string expected;
    bool stopped = false;
    if (!c.raw()) {
      const Header h = read_header(c.in, c.readable(), planes);
      expected = h.messages;
      stopped = h.error;
      width = h.width;
      block = h.block;
      scanline = h.scanline;
    }
    if (!stopped) {
      const char* refusal = nullptr;
      if (width < 1 || width > 32) {
        refusal = kBadWidth;
      } else if (block < 2 || block > 64 || block % 2 != 0) {
        refusal = kBadBlock;
      } else if (scanline < 1) {
        refusal = kBadScanline;
      }
      if (refusal) {
        (expected += refusal) += '\n';
        stopped = true;
      }
    }
    if (stopped ? printed != expected : printed.compare(0, expected.size(), expected) != 0)
      fail(("header or parameter messages differ from " + quoted(expected)).c_str(), c, result, printed);
  }

  // Calls that stop before the set-up leave out and the exported variables
  // alone (blocks_per_reference is 128 after every call).
  if (header_or_parameter || oom) {
    if (out.first_changed(0) >= 0) fail("output written after a header or parameter error", c, result, printed);
    if (after.buffer_full != before.buffer_full || after.per_reference != before.per_reference ||
        after.to_process != before.to_process)
      fail("exported variables changed by a call that did not decode", c, result, printed);
    if (after.blocks_per_ref != 128) fail("blocks_per_reference not 128", c, result, printed);
    return 0;
  }

  // The engine ran.
  if (after.buffer_full != 0 && after.buffer_full != 1) fail("kapro_output_buffer_full not 0 or 1", c, result, printed);
  if (after.blocks_per_ref < 0 || after.blocks_per_ref > 128) fail("blocks_per_reference out of range", c, result, printed);
  {
    const int64_t per_reference = std::min<int64_t>(128 * int64_t(block), scanline);
    if (after.per_reference != per_reference) fail("pixels_per_reference is not min(128 J, scanline)", c, result, printed);
    const int64_t blocks = per_reference == scanline && 128 * int64_t(block) > scanline ? scanline / block : 128;
    if (after.blocks_per_ref != blocks) fail("blocks_per_reference is not what the scanline leaves", c, result, printed);
    if (after.to_process < 1 || after.to_process > per_reference) fail("pixels_to_process out of range", c, result, printed);
  }

  if (planes) {
    if (result == KAPRO_DECODE_ERROR) {
      if (out.first_changed(0) >= 0) fail("byte-plane output written after an engine error", c, result, printed);
      return 0;
    }
    if (result > P * c.out_pixels) fail("more bytes than P * out_pixels", c, result, printed);
    if (out.first_changed(result / P * P) >= 0) fail("byte-plane output written past the result", c, result, printed);
    return 0;
  }
  if (result >= 0) {
    const int64_t bytes = sample_bytes(width);
    if (result % bytes != 0) fail("result is not a whole number of samples", c, result, printed);
    if (capacity >= 0 && result > capacity) fail("more bytes than out_pixels samples", c, result, printed);
    if (out.first_changed(result) >= 0) fail("output written past the result", c, result, printed);
  }
  return 0;
}
