// kapro_check_params: its six tests in their order, and that it is pure.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <string>

#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

TEST(ParameterCheck, TestsInTheirOrder) {
  // A null reason marks a row that must be accepted; any other is the exact text expected. Limits
  // are pinned from both sides: with a scanline of 100, an image of 100 passes and 99 fails. Block
  // sizes 0 and -2 are expected to pass, being even and over neither upper limit.
  struct Case { int32_t bits, block, scanline; int64_t image; const char* reason; };
  const char* kWidth = "bits per pixel must be in range 1..24,32,64";
  const char* kBlock = "maximum pixels per block exceeded";
  const char* kOdd = "pixels per block must be even";
  const char* kLonger = "pixels per block > pixels per scanline";
  const char* kScanline = "maximum pixels per scanline exceeded";
  const char* kImage = "image pixels less than pixels per scanline";
  const Case cases[] = {
      {8, 16, 100, 1000, nullptr},
      {0, 16, 100, 1000, kWidth},  {25, 16, 100, 1000, kWidth}, {31, 16, 100, 1000, kWidth},
      {33, 16, 100, 1000, kWidth}, {48, 16, 100, 1000, kWidth}, {-8, 16, 100, 1000, kWidth},
      {1, 16, 100, 1000, nullptr}, {24, 16, 100, 1000, nullptr}, {32, 16, 100, 1000, nullptr},
      {64, 16, 100, 1000, nullptr},
      {8, 33, 100, 1000, kBlock},  // the size test comes before the odd test
      {8, 31, 100, 1000, kOdd},
      {8, 32, 16, 1000, kLonger},
      {8, 16, 8192, 8192, nullptr}, {8, 16, 8193, 100000, kScanline},
      {8, 16, 9000, 100, kScanline},  // the scanline test comes before the image test
      {8, 16, 100, 100, nullptr},   {8, 16, 100, 99, kImage},
      {8, 0, 100, 1000, nullptr},   {8, -2, 4, 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.block << " " << c.scanline << " " << c.image);
    // Starting from a real string lets an accepted row show that the pointer was left alone, and
    // keeps the std::string built from it below valid in that case.
    const char* sentinel = "untouched";
    const char* message = sentinel;
    const int32_t ok = kapro_check_params(c.bits, c.block, c.scanline, c.image, &message);
    EXPECT_EQ(ok, c.reason ? 0 : 1);
    EXPECT_EQ(std::string(message), c.reason ? c.reason : sentinel);
    EXPECT_EQ(kapro_check_params(c.bits, c.block, c.scanline, c.image, nullptr), ok);  // no write through null
  }
}

TEST(ParameterCheck, TouchesNoDecoderState) {
  StreamBuilder s(8, 8);
  s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  // The stream holds two scanlines of 8 samples but the limit is 8, so decoding stops after the
  // first with the buffer full. That leaves nonzero globals to compare later.
  Decoded d = decode(KAPRO_RAW, 8, 8, 8, s.bytes(), 8);
  ASSERT_EQ(d.buffer_full, 1);
  testing::internal::CaptureStdout();
  const char* message = nullptr;
  // Width 0 takes the rejecting path, where a reason exists; it must come back through the pointer
  // and not be printed.
  EXPECT_EQ(kapro_check_params(0, 1, 1, 0, &message), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // These are still the decode's values: an interval of 128 blocks of 8 is cut to the scanline's 8
  // samples. The check was given 1, 1 and 0, so storing its arguments here would show.
  EXPECT_EQ(kapro_output_buffer_full, 1);
  EXPECT_EQ(pixels_per_reference, 8);
  EXPECT_EQ(pixels_to_process, 8);
}
