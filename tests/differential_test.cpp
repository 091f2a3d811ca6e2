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
// Every case also goes through the host interface (dalmer_decode), with
// parameters drawn from the case's seed: a byte order, a capacity in bytes
// (exact, short, generous, from the header query), an exact sample count or
// none, a prefix, the early stop, and for streams with a header the plane
// choice.  The library must give what host_expectation.h works out from the
// model: status, result structure and every byte of the buffer.
//
// Replay one case: DALMER_SEED=<seed> build/tests/dalmer_tests
//   --gtest_filter='Differential.<test>' (the failure message names both).
// DALMER_CASES=<n> changes the number of seeds per test.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/host_expectation.h"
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

std::string printable(const std::string& s) {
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
                first < got.size() && got[first] == canary(first) ? " - left untouched" : "");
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
    d += "  messages: library " + printable(lib.messages) + ", model " +
         printable(model.messages) + "\n";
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
  if (!o.messages.empty()) d += std::string("  ") + who + " printed " + printable(o.messages) + "\n";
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

dalmer_decoder* test_decoder() {
  static dalmer_decoder* d = dalmer_decoder_new();
  return d;
}

// The case through dalmer_decode, against what the model says it must give.
std::string compare_host(const Case& c, uint64_t seed) {
  const dalmer_host::Call h = dalmer_host::random_call(c, seed);
  const size_t in_size = size_t(std::max<int64_t>(0, std::min<int64_t>(c.in_bytes, int64_t(c.bytes.size()))));
  const std::vector<uint8_t> before = canary_buffer(h.capacity);
  const dalmer_host::Outcome want = dalmer_host::expected_decode(h.params, c.bytes.data(), in_size, before);
  const dalmer_host::Outcome got =
      dalmer_host::library_decode(test_decoder(), h.params, c.bytes.data(), in_size, before);
  const std::string d = dalmer_host::compare(got, want);
  if (d.empty()) return d;
  return "  dalmer_decode with " + dalmer_host::describe(h.params, h.capacity) + ":\n" + d;
}

// Decodes the cases of seeds 1 .. count with the library and the model; on
// well-formed cases both must also give the generator's expected output.
void run_cases(const char* test, Case (*make)(uint64_t), uint64_t count) {
  int failing = 0;
  uint64_t first_failing = 0;
  const bool replaying = std::getenv("DALMER_SEED") != nullptr;
  for (uint64_t seed : dalmer_gen::case_seeds(count)) {
    const Case c = make(seed);
    const ProcessState before = previous_state(seed);
    const size_t bytes = buffer_bytes(c, before);

    const Outcome model = run_model(c, before, bytes);
    const Outcome lib = run_library(c, before, bytes);
    std::string diff = compare(lib, model) + compare_host(c, seed);
    if (c.well_formed) {
      diff += check_expected(c, lib, "library") + check_expected(c, model, "model");
    }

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

TEST(Differential, WellFormedStreams) {
  run_cases("WellFormedStreams", dalmer_gen::well_formed_case, 3000);
}

TEST(Differential, MutatedStreams) {
  run_cases("MutatedStreams", dalmer_gen::mutated_case, 4000);
}

// Signals as the library's encoder codes them: long runs of blocks that take
// the decoders' fast paths, and the stretches (dark, saturated, noisy) where
// the inverse mapping leaves its folding branch.
TEST(Differential, SignalStreams) {
  run_cases(
      "SignalStreams",
      [](uint64_t seed) { return dalmer_gen::signal_case(seed, {kapro_compress_bound, kapro_compress_memory}); },
      400);
}

// Streams across the end of the first 131072-byte stage of input, where the
// staging rules and the reader's guard words matter most.
TEST(Differential, StageBoundaryStreams) {
  run_cases("StageBoundaryStreams", dalmer_gen::stage_boundary_case, 300);
}

TEST(Differential, RandomGarbage) {
  run_cases("RandomGarbage", dalmer_gen::garbage_case, 4000);
}

// Streams for conditions that random streams reach only rarely, written out
// with the stream builder.  Each is compared with the model as above, and its
// outcome is pinned: no message, or the one message named.
const char kNoMessage[] = "";
const char kRunPast[] = "Decoded more blocks than in scanline.  Check -s value.\n\n";
const char kPastEnd[] =
    "Decoded past the end of the coded data - kapro file has been corrupted.\n\n";

Case raw_case(uint32_t mask, int n, int J, int S, std::vector<uint8_t> bytes, int64_t out_pixels) {
  Case c;
  c.kind = "hand-picked";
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
// intervals, 402 bits in 51 bytes), then `zero_bytes` zero bytes and `tail`.
Case six_plain_blocks(int zero_bytes, std::vector<uint8_t> tail = {}) {
  dalmer_test::StreamBuilder s(8, 8);
  for (int b = 0; b < 6; ++b) {
    s.uncompressed();
    for (int i = 0; i < 8; ++i) s.sample(uint64_t(b * 8 + i + 1));
  }
  std::vector<uint8_t> bytes = s.bytes();
  bytes.insert(bytes.end(), size_t(zero_bytes), 0);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return raw_case(0, 8, 8, 16, bytes, 48);
}

// `blocks` no-compression blocks of `n`-bit samples, one block a scanline,
// cut to the first `keep_bytes` bytes: the last block runs into the guard words.
Case cut_plain_blocks(int n, int J, int blocks, size_t keep_bytes) {
  dalmer_test::StreamBuilder s(n, J);
  for (int b = 0; b < blocks; ++b) {
    s.uncompressed();
    for (int i = 0; i < J; ++i) s.sample(uint64_t(b + i + 1));
  }
  std::vector<uint8_t> bytes = s.bytes();
  bytes.resize(keep_bytes);
  return raw_case(0, n, J, J, bytes, int64_t(J) * blocks);
}

// Plain blocks (8-bit samples, J 8, scanline 8: 67 bits an interval) up to
// about 2000 bits before the end of the first 131072-byte stage, then one
// fundamental-sequence block that ends `gap` bits before it, then more plain
// blocks.  More than 4 * 8 words were on hand when that block's interval
// began, so no staging came between.
Case interval_ending_before_stage_end(uint64_t gap) {
  const uint64_t stage_bits = 131072 * 8;
  dalmer_test::StreamBuilder s(8, 8);
  while (s.bit_count() + 67 < stage_bits - 2000) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  s.option(1).fs({0, 0, 0, 0, 0, 0, 0});
  s.fs(stage_bits - gap - s.bit_count() - 1);
  for (int b = 0; b < 100; ++b) s.uncompressed().samples({8, 7, 6, 5, 4, 3, 2, 1});
  return raw_case(0, 8, 8, 8, s.bytes(), 1 << 18);
}

struct HandPicked {
  const char* name;
  std::function<Case()> make;
  const char* messages;  // what the call prints
};

const HandPicked kHandPicked[] = {
    {"no trailing bytes", [] { return six_plain_blocks(0); }, kNoMessage},
    {"3 trailing zero bytes still end the input", [] { return six_plain_blocks(3); }, kNoMessage},
    {"4 trailing zero bytes start another interval, whose zero-block codeword runs past "
     "the guard words",
     [] { return six_plain_blocks(4); }, kPastEnd},
    {"a trailing byte 1 is a zero-block run too long for the scanline",
     [] { return six_plain_blocks(0, {1}); }, kRunPast},
    {"a run past the scanline in the third interval",
     [] {
       dalmer_test::StreamBuilder s(8, 8);
       for (int b = 0; b < 4; ++b) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
       s.zero_block(5);  // five blocks in a two-block scanline
       return raw_case(0, 8, 8, 16, s.bytes(), 100);
     },
     kRunPast},
    // A block that starts inside the staged words and ends in the guard
    // words: 5 blocks of 35 bits (n 8, J 4) end 31 bits past 18 bytes; 4
    // blocks of 36 bits (n 16, J 2) end 32 bits past 14 bytes.
    {"a block ending 31 bits past the staged words still decodes",
     [] { return cut_plain_blocks(8, 4, 5, 18); }, kNoMessage},
    {"a block ending 32 bits past the staged words is an overrun",
     [] { return cut_plain_blocks(16, 2, 4, 14); }, kPastEnd},
    {"31-bit plain samples read from the guard words",
     [] { return cut_plain_blocks(31, 2, 3, 9); }, kPastEnd},
    {"a truncated predictive block of width 24",
     [] {
       dalmer_test::StreamBuilder s(24, 16);
       s.uncompressed().sample(0xABCDEF).samples({1, 2, 3});
       return raw_case(KAPRO_PREDICTIVE, 24, 16, 16, s.bytes(), 16);
     },
     kPastEnd},
    {"more than one stage of input",
     [] {
       dalmer_test::StreamBuilder s(16, 16);
       for (int b = 0; b < 8200; ++b) {
         s.uncompressed();
         for (int i = 0; i < 16; ++i) s.sample(uint64_t((b * 131 + i * 7) & 0xFFFF));
       }
       return raw_case(KAPRO_MSB_FIRST, 16, 16, 16, s.bytes(), 8200 * 16);
     },
     kNoMessage},
    {"an interval ending 17 bits before a stage's end",
     [] { return interval_ending_before_stage_end(17); }, kNoMessage},
    {"an interval ending 16 bits before a stage's end, more input following",
     [] { return interval_ending_before_stage_end(16); }, kPastEnd},
    {"an interval ending right at a stage's end, more input following",
     [] { return interval_ending_before_stage_end(0); }, kPastEnd},
    {"a scanline of 1 sample with blocks of 64 over more than one stage",
     [] {
       dalmer_test::StreamBuilder s(12, 64);
       for (int line = 0; s.bit_count() < 140000 * 8; ++line) {
         s.uncompressed();
         for (int i = 0; i < 64; ++i) s.sample(uint64_t(line + i) & 0xFFF);
       }
       return raw_case(0, 12, 64, 1, s.bytes(), 1 << 16);
     },
     kNoMessage},
    {"a raw scanline of 2^31 - 1 samples",
     [] {
       dalmer_test::StreamBuilder s(8, 2);
       for (int b = 0; b < 300; ++b) s.zero_block(4);  // ROS: to the end of each segment
       return raw_case(0, 8, 2, 2147483647, s.bytes(), 1 << 16);
     },
     kNoMessage},
};

TEST(Differential, HandPickedStreams) {
  uint64_t salt = 1;
  for (const HandPicked& h : kHandPicked) {
    const Case c = h.make();
    const ProcessState before = previous_state(salt++);
    const size_t bytes = buffer_bytes(c, before);
    const Outcome model = run_model(c, before, bytes);
    EXPECT_EQ(compare(run_library(c, before, bytes), model), "") << h.name;
    for (uint64_t variant = 0; variant < 16; ++variant)
      EXPECT_EQ(compare_host(c, salt * 16 + variant), "") << h.name;
    EXPECT_EQ(model.messages, h.messages) << "model, " << h.name;
  }
}

}  // namespace
