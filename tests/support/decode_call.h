// decode_call.h - one call of kapro_uncompress_memory with everything it
// leaves behind: result, output bytes (the buffer starts filled with a canary
// so untouched bytes show), printed messages and the exported variables.
#ifndef DALMER_TESTS_DECODE_CALL_H
#define DALMER_TESTS_DECODE_CALL_H

#include <dalmer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dalmer_test {

inline constexpr uint8_t kCanary = 0xA5;

struct Decoded {
  int64_t result = 0;
  std::vector<uint8_t> out;
  std::string messages;
  int32_t buffer_full = 0, per_reference = 0, blocks_per_ref = 0, to_process = 0;

  // Output samples of `bytes` bytes each, in the given byte order.
  std::vector<uint32_t> samples(int bytes, bool msb_first, int64_t count = -1) const {
    std::vector<uint32_t> v;
    const int64_t n = count >= 0 ? count : (result > 0 ? result / bytes : 0);
    for (int64_t i = 0; i < n; ++i) {
      uint32_t x = 0;
      for (int b = 0; b < bytes; ++b) {
        const uint32_t byte = out[size_t(i * bytes + b)];
        x |= msb_first ? byte << (8 * (bytes - 1 - b)) : byte << (8 * b);
      }
      v.push_back(x);
    }
    return v;
  }
};

inline Decoded decode(uint32_t mask, int32_t bits_per_pixel, int32_t block, int32_t scanline,
                      const std::vector<uint8_t>& in, int64_t out_pixels,
                      std::optional<int64_t> in_bytes = std::nullopt,
                      size_t out_bytes = 0) {
  Decoded d;
  if (out_bytes == 0) out_bytes = size_t(out_pixels > 0 ? out_pixels : 0) * 8 + 16;
  d.out.assign(out_bytes, kCanary);
  testing::internal::CaptureStdout();
  d.result = kapro_uncompress_memory(mask, bits_per_pixel, block, scanline, in.data(),
                                     in_bytes.value_or(int64_t(in.size())),
                                     d.out.data(), out_pixels);
  d.messages = testing::internal::GetCapturedStdout();
  d.buffer_full = kapro_output_buffer_full;
  d.per_reference = pixels_per_reference;
  d.blocks_per_ref = blocks_per_reference;
  d.to_process = pixels_to_process;
  return d;
}

// What puts() prints for a message text (which ends in its own newline).
inline std::string printed(std::initializer_list<const char*> texts) {
  std::string s;
  for (const char* t : texts) (s += t) += "\n";
  return s;
}

}  // namespace dalmer_test

#endif
