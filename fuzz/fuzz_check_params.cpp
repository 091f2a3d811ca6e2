// fuzz_check_params.cpp - kapro_check_params against its six tests.
//
// Input: four values, each a tag byte and maybe a raw value (see
// value_at()): width, block size, scanline, image size.  The target calls
// kapro_check_params with them and with each one moved by -1 and +1, and
// compares every answer with the six tests written out again here, in their
// order: width in 1..24 or 32 or 64; block size at most 32; block size even;
// block size not above the scanline; scanline at most 8192; scanline not
// above the image size.  It also checks that a rejection stores the right
// text (always the same pointer for the same text), that an acceptance
// leaves the message pointer alone, that a null message pointer gives the
// same answer, and that the check prints nothing and leaves the exported
// variables as they were.
#include <dalmer.h>

#include <map>
#include <string>

#include "fuzz_common.h"

using namespace dalmer_fuzz;

namespace {

// Small values around the limits, or a raw 32-bit value.
int32_t value_at(Reader& r) {
  const uint8_t t = r.byte();
  if (t < 0x80) return int32_t(t) - 16;                 // -16 .. 111
  if (t < 0xC0) return 8192 + (int32_t(t) - 0xA0);      // 8160 .. 8223
  static const int32_t awkward[63] = {
      kI32Min, kI32Max, kI32Min + 1, kI32Max - 1, -2, -32, -33, -31, 24, 25, 31, 32, 33, 63, 64,
      65, 16384, 16383, 1 << 16, -(1 << 16), 0x40000000, -0x40000000, 128, 129, 255, 256, 1000,
      4096, 4097, 8191, 8192, 8193, 16385, 100000, 1 << 24, -8192, -8193, 2, 3, 4, 5, 6, 7, 8, 9,
      10, 12, 15, 16, 17, 20, 22, 23, 26, 30, 34, 40, 48, 62, 66, 96, 127, 130};
  if (t < 0xFF) return awkward[t - 0xC0];
  return int32_t(r.u32());
}

// Image size: near the scanline, small, or a raw 64-bit value.
int64_t image_at(Reader& r, int32_t scanline) {
  const uint8_t t = r.byte();
  if (t < 0x80) return int64_t(scanline) + (int64_t(t) - 0x40);
  if (t < 0xF0) return int64_t(t) - 0xB0;
  static const int64_t awkward[15] = {kI64Min, kI64Max, kI64Min + 1, kI64Max - 1, int64_t(kI32Max),
                                      int64_t(kI32Max) + 1, int64_t(kI32Min), int64_t(kI32Min) - 1,
                                      0, -1, 8192, 8191, int64_t(1) << 32, -(int64_t(1) << 32),
                                      int64_t(1) << 40};
  if (t < 0xFF) return awkward[t - 0xF0];
  return int64_t(r.u64());
}

// The six tests, in order; nullptr when all pass.
const char* expected_reason(int32_t width, int32_t block, int32_t scanline, int64_t image) {
  if (!((width >= 1 && width <= 24) || width == 32 || width == 64))
    return "bits per pixel must be in range 1..24,32,64";
  if (block > 32) return "maximum pixels per block exceeded";
  if (block % 2 != 0) return "pixels per block must be even";
  if (block > scanline) return "pixels per block > pixels per scanline";
  if (scanline > 8192) return "maximum pixels per scanline exceeded";
  if (int64_t(scanline) > image) return "image pixels less than pixels per scanline";
  return nullptr;
}

[[noreturn]] void fail(const char* what, int32_t width, int32_t block, int32_t scanline,
                       int64_t image, int32_t result, const char* message) {
  std::fprintf(stderr,
               "fuzz_check_params: %s\n  kapro_check_params(%d, %d, %d, %lld) = %d, message %s\n  "
               "expected %s\n",
               what, width, block, scanline, (long long)image, result,
               message ? quoted(message).c_str() : "(none)",
               expected_reason(width, block, scanline, image)
                   ? quoted(expected_reason(width, block, scanline, image)).c_str()
                   : "acceptance");
  std::abort();
}

void check(StdoutCapture& capture, int32_t width, int32_t block, int32_t scanline, int64_t image) {
  // Every text the check returns has static storage: one pointer per text.
  static std::map<std::string, const char*> pointers;
  static const char sentinel[] = "untouched";

  const Exported vars{3, 11, 22, 33};
  write_exported(vars);
  const char* message = sentinel;
  capture.begin();
  const int32_t result = kapro_check_params(width, block, scanline, image, &message);
  const int32_t result_null = kapro_check_params(width, block, scanline, image, nullptr);
  const std::string printed = capture.end();

  if (!printed.empty()) fail("printed something", width, block, scanline, image, result, nullptr);
  if (!(read_exported() == vars))
    fail("changed the exported variables", width, block, scanline, image, result, nullptr);
  if (result_null != result)
    fail("a null message pointer changes the answer", width, block, scanline, image, result_null, nullptr);

  const char* reason = expected_reason(width, block, scanline, image);
  if (reason == nullptr) {
    if (result != 1) fail("rejected", width, block, scanline, image, result, message);
    if (message != sentinel) fail("message written on acceptance", width, block, scanline, image, result, message);
    return;
  }
  if (result != 0) fail("accepted", width, block, scanline, image, result, nullptr);
  if (message == sentinel || message == nullptr)
    fail("no message on rejection", width, block, scanline, image, result, nullptr);
  if (std::strcmp(message, reason) != 0) fail("wrong reason", width, block, scanline, image, result, message);
  auto it = pointers.emplace(reason, message).first;
  if (it->second != message)
    fail("the same reason at another address", width, block, scanline, image, result, message);
}

int32_t moved(int32_t v, int d) { return int32_t(uint32_t(v) + uint32_t(d)); }
int64_t moved64(int64_t v, int d) { return int64_t(uint64_t(v) + uint64_t(int64_t(d))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  Reader r(data, size);
  const int32_t width = value_at(r);
  const int32_t block = value_at(r);
  const int32_t scanline = value_at(r);
  const int64_t image = image_at(r, scanline);

  check(capture, width, block, scanline, image);
  for (int d = -1; d <= 1; d += 2) {
    check(capture, moved(width, d), block, scanline, image);
    check(capture, width, moved(block, d), scanline, image);
    check(capture, width, block, moved(scanline, d), image);
    check(capture, width, block, scanline, moved64(image, d));
  }
  return 0;
}
