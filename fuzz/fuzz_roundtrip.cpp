// fuzz_roundtrip.cpp - the encoder, and the decoder on what it writes.
//
// Input: six parameter bytes, then the samples (as many whole samples as the
// rest holds, laid out as the decoder writes them):
//
//   byte 0     options mask, bits 0-7 (16 MSB first, 32 predictive, 128 raw)
//   byte 1     width: 1 to 31 (t < 0xC0: 1 + t % 31), 32 (t < 0xE0) or 64
//   byte 2     block size 2 * (1 + t % 32)
//   bytes 3-4  scanline: 1 + u % 16384, or 1 + u % 40000 for a raw stream
//   byte 5     bit 0: samples as given, else cut to the width; bit 1: encode
//              a second time into a buffer too small for the stream, of
//              (stream length - 1) * byte 6 / 256 bytes
//   byte 6     see byte 5
//
// The stream is written into a heap block of exactly kapro_compress_bound()
// bytes (which KAPRO_COMPRESS_BOUND must not undercut).  The encoder must
// refuse samples with bits above the width (-5) and a buffer too small for
// the stream (-3) without writing past it; otherwise the library's decoder
// and the reference model, given out_pixels = the sample count, must both
// give back exactly the samples, with no message.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"
#include "support/reference_model.h"

using namespace dalmer_fuzz;

namespace {

[[noreturn]] void fail(const char* what, uint32_t mask, int32_t width, int32_t block,
                       int32_t scanline, int64_t pixels, int64_t a, int64_t b) {
  std::fprintf(stderr,
               "fuzz_roundtrip: %s\n  mask 0x%x width %d block %d scanline %d, %lld samples: "
               "%lld, %lld\n",
               what, mask, width, block, scanline, (long long)pixels, (long long)a, (long long)b);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  if (size < 7) return 0;
  const uint32_t mask = data[0];
  const int32_t width = data[1] < 0xC0 ? 1 + data[1] % 31 : data[1] < 0xE0 ? 32 : 64;
  const int32_t block = 2 * (1 + data[2] % 32);
  const uint32_t u = data[3] | uint32_t(data[4]) << 8;
  const bool raw = (mask & KAPRO_RAW) != 0;
  const int32_t scanline = int32_t(1 + u % (raw ? 40000 : 16384));
  const bool keep = data[5] & 1, short_buffer = data[5] & 2;
  const uint8_t cut = data[6];
  const bool planes = width == 32 || width == 64;
  const int64_t sample = planes ? width / 8 : sample_bytes(width);
  const bool msb = (mask & KAPRO_MSB_FIRST) != 0;

  const int64_t pixels = int64_t(size - 7) / sample;
  const int64_t in_bytes = pixels * sample;
  std::unique_ptr<uint8_t[]> in(new uint8_t[size_t(in_bytes)]);
  if (in_bytes) std::memcpy(in.get(), data + 7, size_t(in_bytes));
  bool too_large = false;
  if (!planes) {
    // Each sample's value in its byte order; cut it to the width, or note
    // that the encoder must refuse it.
    const uint32_t limit = width == 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
    for (int64_t i = 0; i < pixels; ++i) {
      uint8_t* p = in.get() + i * sample;
      uint32_t v = 0;
      for (int64_t b = 0; b < sample; ++b) v |= uint32_t(p[b]) << (8 * (msb ? sample - 1 - b : b));
      if ((v & ~limit) == 0) continue;
      if (keep) {
        too_large = true;
        continue;
      }
      v &= limit;
      for (int64_t b = 0; b < sample; ++b) p[b] = uint8_t(v >> (8 * (msb ? sample - 1 - b : b)));
    }
  }

  const int64_t bound = kapro_compress_bound(mask, width, block, scanline, pixels);
  if (bound <= 0) fail("no bound for valid arguments", mask, width, block, scanline, pixels, bound, 0);
  const int64_t loose = KAPRO_COMPRESS_BOUND(width, block, scanline, pixels);
  if (loose < bound) fail("KAPRO_COMPRESS_BOUND below kapro_compress_bound", mask, width, block, scanline, pixels, loose, bound);
  if (bound > (int64_t(1) << 26)) return 0;  // a scanline far longer than the samples

  std::unique_ptr<uint8_t[]> stream(new uint8_t[size_t(bound)]);
  const int64_t length = kapro_compress_memory(mask, width, block, scanline, in.get(), pixels,
                                               stream.get(), bound);
  if (too_large) {
    if (length != KAPRO_SAMPLE_TOO_LARGE) fail("a sample above the width not refused", mask, width, block, scanline, pixels, length, 0);
    return 0;
  }
  if (length < 0 || length > bound) fail("stream length outside 0..bound", mask, width, block, scanline, pixels, length, bound);

  if (short_buffer && length > 0) {
    const int64_t room = (length - 1) * cut / 256;
    std::unique_ptr<uint8_t[]> small(new uint8_t[size_t(room)]);
    const int64_t r = kapro_compress_memory(mask, width, block, scanline, in.get(), pixels,
                                            small.get(), room);
    if (r != KAPRO_OUTPUT_TOO_SMALL) fail("a buffer too small for the stream not refused", mask, width, block, scanline, pixels, r, room);
  }

  // Decode with the same call parameters and out_pixels = the sample count.
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(in_bytes)]);
  capture.begin();
  const int64_t decoded = kapro_uncompress_memory(mask, width, block, scanline, stream.get(), length,
                                                  out.get(), pixels);
  const std::string printed = capture.end();
  if (decoded != in_bytes || !printed.empty())
    fail(("decode gives a different count or prints " + quoted(printed)).c_str(), mask, width, block, scanline, pixels, decoded, in_bytes);
  if (in_bytes && std::memcmp(out.get(), in.get(), size_t(in_bytes)) != 0)
    fail("decode gives other samples", mask, width, block, scanline, pixels, decoded, in_bytes);

  // The reference model reads the same stream the same way.
  dalmer_model::ProcessState st;
  std::unique_ptr<uint8_t[]> model_out(new uint8_t[size_t(in_bytes)]);
  const dalmer_model::CallResult m = dalmer_model::decode(st, mask, width, block, scanline, stream.get(),
                                                          length, model_out.get(), pixels);
  if (m.result != in_bytes || !m.messages.empty())
    fail(("the model gives a different count or prints " + quoted(m.messages)).c_str(), mask, width, block, scanline, pixels, m.result, in_bytes);
  if (in_bytes && std::memcmp(model_out.get(), in.get(), size_t(in_bytes)) != 0)
    fail("the model gives other samples", mask, width, block, scanline, pixels, m.result, in_bytes);
  return 0;
}
