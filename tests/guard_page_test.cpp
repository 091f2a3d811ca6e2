// guard_page_test.cpp - no read past the input, no write past the output.
//
// The input and the output buffer are placed so that each ends exactly where
// an inaccessible page begins: a byte read past in_bytes, or written past the
// capacity that out_pixels promises, faults at once.  Every generated case
// (well-formed, mutated, garbage) is decoded there by the library; the
// well-formed ones must also give the generator's expected output.
//
// The host interface gets the same treatment: dalmer_decode with the
// arguments the differential tests draw for the case, the input and a buffer
// of exactly the capacity it is told both against guard pages, must give
// what it gives on ordinary buffers; and the header query reads every prefix
// of the input placed against a guard page.
//
// DALMER_SEED=<seed> and DALMER_CASES=<n> work as in differential_test.cpp.
#include <dalmer.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/host_expectation.h"
#include "support/reference_model.h"
#include "support/stream_generator.h"

namespace {

using dalmer_gen::Case;

// `bytes` usable bytes that end right before a PROT_NONE page.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    usable_pages_ = (bytes + page - 1) / page;
    mapped_ = (usable_pages_ + 1) * page;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    base_ = static_cast<uint8_t*>(m);
    if (mprotect(base_ + usable_pages_ * page, page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      base_ = nullptr;
      return;
    }
    data_ = base_ + usable_pages_ * page - bytes;
  }
  ~GuardedBuffer() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  bool ok() const { return base_ != nullptr; }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t usable_pages_ = 0, mapped_ = 0;
};

// Decodes c with both buffers against guard pages; returns the result and
// copies what the call wrote into `written`.
int64_t decode_guarded(const Case& c, std::vector<uint8_t>& written) {
  // The input: exactly the bytes the call may read.
  const int64_t readable = std::max<int64_t>(0, std::min<int64_t>(c.in_bytes, int64_t(c.bytes.size())));
  GuardedBuffer in{size_t(readable)};
  EXPECT_TRUE(in.ok());
  if (!in.ok()) return 0;
  if (readable > 0) std::memcpy(in.data(), c.bytes.data(), size_t(readable));

  // The output: the capacity out_pixels promises; for an absurd limit the
  // bytes the reference model writes (the interface cannot be held to more).
  int64_t capacity = 0;
  const int64_t planes = (c.bits_per_pixel == 32 || c.bits_per_pixel == 64) ? c.bits_per_pixel / 8 : 4;
  if (c.out_pixels <= (int64_t(1) << 24) / planes) {
    capacity = std::max<int64_t>(0, dalmer_gen::output_capacity_bytes(c));
  } else {
    dalmer_model::ProcessState scratch;
    capacity = dalmer_model::decode(scratch, c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                                    c.pixels_per_scanline, c.bytes.data(), c.in_bytes, nullptr,
                                    c.out_pixels)
                   .out_bytes_written;
  }
  GuardedBuffer out{size_t(capacity)};
  EXPECT_TRUE(out.ok());
  if (!out.ok()) return 0;
  std::memset(out.data(), 0xA5, size_t(capacity));

  testing::internal::CaptureStdout();
  const int64_t result = kapro_uncompress_memory(c.options_mask, c.bits_per_pixel,
                                                 c.pixels_per_block, c.pixels_per_scanline,
                                                 in.data(), c.in_bytes, out.data(), c.out_pixels);
  testing::internal::GetCapturedStdout();
  written.assign(out.data(), out.data() + capacity);
  return result;
}

// The host interface on c, against guard pages and on ordinary buffers;
// the differences (empty when none).
std::string host_guarded(const Case& c, uint64_t seed) {
  static dalmer_decoder* decoder = dalmer_decoder_new();
  const dalmer_host::Call call = dalmer_host::random_call(c, seed);
  const size_t readable = size_t(std::max<int64_t>(0, std::min<int64_t>(c.in_bytes, int64_t(c.bytes.size()))));
  GuardedBuffer in{readable};
  GuardedBuffer out{call.capacity};
  if (!in.ok() || !out.ok()) return "mmap failed";
  if (readable > 0) std::memcpy(in.data(), c.bytes.data(), readable);
  const std::vector<uint8_t> before(call.capacity, 0xA5);
  if (call.capacity > 0) std::memcpy(out.data(), before.data(), call.capacity);

  dalmer_host::Outcome guarded;
  guarded.status = dalmer_decode(decoder, &call.params, in.data(), readable,
                                 call.capacity ? out.data() : nullptr, call.capacity, &guarded.result);
  guarded.out.assign(out.data(), out.data() + call.capacity);
  const dalmer_host::Outcome plain =
      dalmer_host::library_decode(decoder, call.params, c.bytes.data(), readable, before);
  std::string d = dalmer_host::compare(guarded, plain);

  // The header query on every prefix of the first bytes, each ending at
  // the guard page.
  for (size_t n = 0; n <= std::min<size_t>(readable, 10); ++n) {
    dalmer_stream_info info;
    dalmer_get_stream_info(in.data() + readable - n, n, &info);
  }
  return d.empty() ? d : dalmer_host::describe(call.params, call.capacity) + "\n" + d;
}

void run_guarded(const char* test, Case (*make)(uint64_t), uint64_t count) {
  int failing = 0;
  for (uint64_t seed : dalmer_gen::case_seeds(count)) {
    const Case c = make(seed);
    std::vector<uint8_t> written;
    const int64_t result = decode_guarded(c, written);
    const std::string host = host_guarded(c, seed);
    if (!host.empty() && ++failing <= 5) {
      ADD_FAILURE() << "seed " << seed << " (" << c.description << "), dalmer_decode: " << host
                    << "\n  replay: DALMER_SEED=" << seed << " dalmer_tests --gtest_filter='GuardPage." << test
                    << "'";
    }
    if (!c.well_formed) continue;
    const bool same_output =
        written.size() >= c.expected_out.size() &&
        std::equal(c.expected_out.begin(), c.expected_out.end(), written.begin());
    if ((result != c.expected_result || !same_output) && ++failing <= 5) {
      ADD_FAILURE() << "seed " << seed << " (" << c.description << "): result " << result
                    << ", expected " << c.expected_result
                    << (same_output ? "" : "; output differs from the expected samples")
                    << "\n  replay: DALMER_SEED=" << seed << " dalmer_tests --gtest_filter='GuardPage."
                    << test << "'";
    }
  }
  EXPECT_EQ(failing, 0);
}

TEST(GuardPage, WellFormedStreams) {
  run_guarded("WellFormedStreams", dalmer_gen::well_formed_case, 2000);
}

TEST(GuardPage, MutatedStreams) {
  run_guarded("MutatedStreams", dalmer_gen::mutated_case, 3000);
}

TEST(GuardPage, StageBoundaryStreams) {
  run_guarded("StageBoundaryStreams", dalmer_gen::stage_boundary_case, 200);
}

TEST(GuardPage, RandomGarbage) {
  run_guarded("RandomGarbage", dalmer_gen::garbage_case, 3000);
}

}  // namespace
