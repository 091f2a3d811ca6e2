// differential_test.cpp - the library against the reference model.
//
// Every case is decoded twice, by kapro_uncompress_memory and by
// dalmer_model::decode, from the same exported variables (set to random
// values first, so that "left unchanged" is visible) and into buffers filled
// with the same canary pattern.  The two must agree on the result, every byte
// of the buffer (written and untouched), the text printed on standard output
// and the four exported variables.  Well-formed cases are also checked
// against the output that the stream generator expects.
//
// Replay one case: DALMER_SEED=<seed> build/tests/dalmer_tests
//   --gtest_filter='Differential.<test>' (the failure message names both).
// DALMER_CASES=<n> changes the number of seeds per test.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/reference_model.h"
#include "support/stream_builder.h"
#include "support/stream_generator.h"

namespace {

using dalmer_gen::Case;
using dalmer_model::ProcessState;

constexpr int64_t kTailBytes = 64;              // canary bytes past the buffer's capacity
constexpr int64_t kLargestBuffer = int64_t(1) << 24;  // beyond this, size by a dry run
constexpr int kReportedCases = 8;               // failing cases reported in full

uint8_t canary(size_t i) { return uint8_t(0xA5 ^ (i * 29u)); }

// Exported variables before a call: random, so that a variable the call must
// leave alone shows when it is changed.
ProcessState previous_state(uint64_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 12345;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return int32_t(x % 20001) - 10000;
  };
  ProcessState st;
  st.output_buffer_full = int32_t(x % 3) - 1;
  st.pixels_per_reference = next();
  st.blocks_per_reference = next();
  st.pixels_to_process = next();
  return st;
}

struct Outcome {
  int64_t result = 0;
  std::string messages;
  std::vector<uint8_t> out;
  ProcessState state;
};

std::vector<uint8_t> canary_buffer(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  for (size_t i = 0; i < bytes; ++i) b[i] = canary(i);
  return b;
}

// The output buffer: the capacity the interface asks for, plus a canary tail;
// for absurd sample limits, what the model writes plus the tail.
size_t buffer_bytes(const Case& c, const ProcessState& before) {
  const int64_t planes = (c.bits_per_pixel == 32 || c.bits_per_pixel == 64) ? c.bits_per_pixel / 8 : 4;
  if (c.out_pixels <= kLargestBuffer / planes) {
    return size_t(std::max<int64_t>(0, dalmer_gen::output_capacity_bytes(c)) + kTailBytes);
  }
  ProcessState scratch = before;
  dalmer_model::CallResult dry =
      dalmer_model::decode(scratch, c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                           c.pixels_per_scanline, c.bytes.data(), c.in_bytes, nullptr, c.out_pixels);
  return size_t(dry.out_bytes_written + kTailBytes);
}

Outcome run_library(const Case& c, const ProcessState& before, size_t bytes) {
  Outcome o;
  o.out = canary_buffer(bytes);
  kapro_output_buffer_full = before.output_buffer_full;
  pixels_per_reference = before.pixels_per_reference;
  blocks_per_reference = before.blocks_per_reference;
  pixels_to_process = before.pixels_to_process;
  testing::internal::CaptureStdout();
  o.result = kapro_uncompress_memory(c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                                     c.pixels_per_scanline, c.bytes.data(), c.in_bytes,
                                     o.out.data(), c.out_pixels);
  o.messages = testing::internal::GetCapturedStdout();
  o.state.output_buffer_full = kapro_output_buffer_full;
  o.state.pixels_per_reference = pixels_per_reference;
  o.state.blocks_per_reference = blocks_per_reference;
  o.state.pixels_to_process = pixels_to_process;
  return o;
}

Outcome run_model(const Case& c, const ProcessState& before, size_t bytes) {
  Outcome o;
  o.out = canary_buffer(bytes);
  o.state = before;
  dalmer_model::CallResult r =
      dalmer_model::decode(o.state, c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                           c.pixels_per_scanline, c.bytes.data(), c.in_bytes, o.out.data(),
                           c.out_pixels);
  o.result = r.result;
  o.messages = r.messages;
  return o;
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char ch : s) q += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  return q + "\"";
}

// Describes where `got` differs from `want` (empty when they agree).
std::string compare_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                          const char* got_name, const char* want_name) {
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      if (differing++ == 0) first = i;
    }
  }
  if (differing == 0 && got.size() == want.size()) return "";
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "  out: %zu bytes differ, the first at offset %zu (%s 0x%02x, %s 0x%02x)%s\n",
                differing, first, got_name, first < got.size() ? got[first] : 0, want_name,
                first < want.size() ? want[first] : 0,
                got[first] == canary(first) ? " - left untouched" : "");
  return buf;
}

std::string compare(const Outcome& lib, const Outcome& model) {
  std::string d;
  auto field = [&d](const char* name, long long got, long long want) {
    if (got != want) {
      d += "  " + std::string(name) + ": library " + std::to_string(got) + ", model " +
           std::to_string(want) + "\n";
    }
  };
  field("result", lib.result, model.result);
  if (lib.messages != model.messages) {
    d += "  messages: library " + quoted(lib.messages) + ", model " + quoted(model.messages) + "\n";
  }
  field("kapro_output_buffer_full", lib.state.output_buffer_full, model.state.output_buffer_full);
  field("pixels_per_reference", lib.state.pixels_per_reference, model.state.pixels_per_reference);
  field("blocks_per_reference", lib.state.blocks_per_reference, model.state.blocks_per_reference);
  field("pixels_to_process", lib.state.pixels_to_process, model.state.pixels_to_process);
  d += compare_bytes(lib.out, model.out, "library", "model");
  return d;
}

// A decode against what the generator built the stream from.
std::string check_expected(const Case& c, const Outcome& o, const char* who) {
  std::string d;
  if (o.result != c.expected_result) {
    d += std::string("  ") + who + " result " + std::to_string(o.result) + ", expected " +
         std::to_string(c.expected_result) + "\n";
  }
  if (!o.messages.empty()) d += std::string("  ") + who + " printed " + quoted(o.messages) + "\n";
  if (o.state.output_buffer_full != c.expected_buffer_full) {
    d += std::string("  ") + who + " kapro_output_buffer_full " +
         std::to_string(o.state.output_buffer_full) + ", expected " +
         std::to_string(c.expected_buffer_full) + "\n";
  }
  std::vector<uint8_t> want = canary_buffer(o.out.size());
  std::copy(c.expected_out.begin(), c.expected_out.end(), want.begin());
  d += compare_bytes(o.out, want, who, "expected");
  return d;
}

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// Seeds 1 .. count, or the one seed of DALMER_SEED.
std::vector<uint64_t> seeds(uint64_t count) {
  if (std::getenv("DALMER_SEED") != nullptr) return {env_number("DALMER_SEED", 1)};
  std::vector<uint64_t> s;
  for (uint64_t i = 1; i <= env_number("DALMER_CASES", count); ++i) s.push_back(i);
  return s;
}

enum class Against { kModel, kModelAndExpected, kExpectedOnly };

void run_cases(const char* test, Case (*make)(uint64_t), uint64_t count, Against against) {
  int failing = 0;
  uint64_t first_failing = 0;
  const bool replaying = std::getenv("DALMER_SEED") != nullptr;
  for (uint64_t seed : seeds(count)) {
    const Case c = make(seed);
    const ProcessState before = previous_state(seed);
    const size_t bytes = buffer_bytes(c, before);

    std::string diff;
    Outcome model = run_model(c, before, bytes);
    if (against != Against::kExpectedOnly) {
      Outcome lib = run_library(c, before, bytes);
      diff += compare(lib, model);
      if (against == Against::kModelAndExpected) diff += check_expected(c, lib, "library");
    }
    if (against != Against::kModel) diff += check_expected(c, model, "model");

    if (replaying) std::printf("seed %llu: %s\n", (unsigned long long)seed, c.description.c_str());
    if (diff.empty()) continue;
    if (failing++ == 0) first_failing = seed;
    if (failing <= kReportedCases) {
      ADD_FAILURE() << c.kind << " case, seed " << seed << ": " << c.description << "\n"
                    << "  call: mask 0x" << std::hex << c.options_mask << std::dec << ", n "
                    << c.bits_per_pixel << ", J " << c.pixels_per_block << ", S "
                    << c.pixels_per_scanline << ", in_bytes " << c.in_bytes << ", out_pixels "
                    << c.out_pixels << "\n"
                    << diff << "  replay: DALMER_SEED=" << seed
                    << " dalmer_tests --gtest_filter='Differential." << test << "'";
    }
  }
  EXPECT_EQ(failing, 0) << "cases disagree; the first is seed " << first_failing
                        << " (only the first " << kReportedCases << " are shown)";
}

// The model alone against the generator: if this fails, the model or the
// generator is wrong, whatever the library does.
TEST(Differential, ModelDecodesWellFormedStreamsToTheGeneratedSamples) {
  run_cases("ModelDecodesWellFormedStreamsToTheGeneratedSamples", dalmer_gen::well_formed_case,
            2000, Against::kExpectedOnly);
}

TEST(Differential, WellFormedStreams) {
  run_cases("WellFormedStreams", dalmer_gen::well_formed_case, 1500, Against::kModelAndExpected);
}

TEST(Differential, MutatedStreams) {
  run_cases("MutatedStreams", dalmer_gen::mutated_case, 2000, Against::kModel);
}

TEST(Differential, RandomGarbage) {
  run_cases("RandomGarbage", dalmer_gen::garbage_case, 2000, Against::kModel);
}

// Streams for conditions that random streams reach only rarely, written out
// with the stream builder and compared with the model the same way.
struct HandPicked {
  const char* name;
  Case (*make)();
};

Case raw_case(const char* name, uint32_t mask, int n, int J, int S, std::vector<uint8_t> bytes,
              int64_t out_pixels) {
  Case c;
  c.kind = "hand-picked";
  c.description = name;
  c.options_mask = mask | KAPRO_RAW;
  c.bits_per_pixel = n;
  c.pixels_per_block = J;
  c.pixels_per_scanline = S;
  c.bytes = std::move(bytes);
  c.in_bytes = int64_t(c.bytes.size());
  c.out_pixels = out_pixels;
  return c;
}

// Six no-compression blocks of 8-bit samples (J 8, scanline 16: three
// intervals), followed by `zero_bytes` zero bytes and then `tail`.
std::vector<uint8_t> six_plain_blocks(int zero_bytes, std::vector<uint8_t> tail = {}) {
  dalmer_test::StreamBuilder s(8, 8);
  for (int b = 0; b < 6; ++b) {
    s.uncompressed();
    for (int i = 0; i < 8; ++i) s.sample(uint64_t(b * 8 + i + 1));
  }
  std::vector<uint8_t> bytes = s.bytes();
  bytes.insert(bytes.end(), size_t(zero_bytes), 0);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// `blocks` no-compression blocks of 16-bit samples, J 16, scanline 16: a
// stream of about 2 * 16 * blocks bytes, for inputs of more than one stage.
std::vector<uint8_t> plain_16bit_blocks(int blocks, int extra_bits) {
  dalmer_test::StreamBuilder s(16, 16);
  for (int b = 0; b < blocks; ++b) {
    s.uncompressed();
    for (int i = 0; i < 16; ++i) s.sample(uint64_t((b * 131 + i * 7) & 0xFFFF));
  }
  s.zeros(uint64_t(extra_bits));
  return s.bytes();
}

const HandPicked kHandPicked[] = {
    {"end of input after 0 to 4 zero bytes",
     [] { return raw_case("plain blocks, 3 zero bytes", 0, 8, 8, 16, six_plain_blocks(3), 48); }},
    {"four zero bytes start another interval",
     [] { return raw_case("plain blocks, 4 zero bytes", 0, 8, 8, 16, six_plain_blocks(4), 48); }},
    {"a one bit after the data is a run past the scanline",
     [] { return raw_case("plain blocks, then 0x01", 0, 8, 8, 16, six_plain_blocks(0, {1}), 48); }},
    {"many zero bytes run an FS codeword past the guard words",
     [] { return raw_case("plain blocks, 40 zero bytes", 0, 8, 8, 16, six_plain_blocks(40), 48); }},
    {"a run past the scanline in the third interval",
     [] {
       dalmer_test::StreamBuilder s(8, 8);
       for (int b = 0; b < 4; ++b) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
       s.zero_block(5);  // five blocks in a two-block scanline
       return raw_case("run past scanline", 0, 8, 8, 16, s.bytes(), 100);
     }},
    {"plain 32-bit samples read from the guard words",
     [] {
       dalmer_test::StreamBuilder s(31, 4);
       s.uncompressed().samples({1, 2});
       return raw_case("truncated 31-bit block", 0, 31, 4, 4, s.bytes(), 8);
     }},
    {"a truncated predictive block of width 24",
     [] {
       dalmer_test::StreamBuilder s(24, 16);
       s.uncompressed().sample(0xABCDEF).samples({1, 2, 3});
       return raw_case("truncated 24-bit block", KAPRO_PREDICTIVE, 24, 16, 16, s.bytes(), 16);
     }},
    {"more than one stage of input, well-formed",
     [] {
       return raw_case("8200 plain 16-bit blocks", KAPRO_MSB_FIRST, 16, 16, 16,
                       plain_16bit_blocks(8200, 0), 8200 * 16);
     }},
    {"an interval ending in the last word of a stage while input remains",
     [] {
       // Plain blocks (67 bits each) up to about 2000 bits before the end of
       // the first stage, then one fundamental-sequence block long enough to
       // end 8 bits before it: more than 4 * S words were on hand when that
       // interval began, and it leaves the reader inside the guard words.
       const uint64_t stage_bits = 131072 * 8;
       dalmer_test::StreamBuilder s(8, 8);
       while (s.bit_count() + 67 < stage_bits - 2000) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
       s.option(1).fs({0, 0, 0, 0, 0, 0, 0});
       s.fs(stage_bits - 8 - s.bit_count() - 1);
       for (int b = 0; b < 100; ++b) s.uncompressed().samples({8, 7, 6, 5, 4, 3, 2, 1});
       return raw_case("staging past the end", 0, 8, 8, 8, s.bytes(), 1 << 18);
     }},
    {"a short scanline of long blocks in more than one stage",
     [] {
       // Scanline 1, J 64: every sample costs a whole block of 64 values.
       dalmer_test::StreamBuilder s(12, 64);
       for (int line = 0; s.bit_count() < 140000 * 8; ++line) {
         s.uncompressed();
         for (int i = 0; i < 64; ++i) s.sample(uint64_t(line + i) & 0xFFF);
       }
       return raw_case("S 1, J 64, 140000 bytes", 0, 12, 64, 1, s.bytes(), 1 << 16);
     }},
    {"a huge raw scanline",
     [] {
       dalmer_test::StreamBuilder s(8, 2);
       for (int b = 0; b < 300; ++b) s.zero_block(4);  // ROS: to the end of each segment
       return raw_case("S INT32_MAX", 0, 8, 2, 2147483647, s.bytes(), 1 << 16);
     }},
};

TEST(Differential, HandPickedStreams) {
  int failing = 0;
  for (const HandPicked& h : kHandPicked) {
    const Case c = h.make();
    const ProcessState before = previous_state(uint64_t(failing) + 7);
    const size_t bytes = buffer_bytes(c, before);
    const std::string diff = compare(run_library(c, before, bytes), run_model(c, before, bytes));
    if (!diff.empty()) {
      ++failing;
      ADD_FAILURE() << h.name << " (" << c.description << "):\n" << diff;
    }
  }
  EXPECT_EQ(failing, 0);
}

}  // namespace
