// concurrency_test.cpp - many threads decoding and encoding at once.
//
// A host library calls the codec once per chunk from a pool of threads.
// Here N threads (the machine's cores, at least 8) each take jobs from a
// set of different streams (widths, modes, byte orders, byte planes,
// prefixes, the early stop) and, in turn, decode one with dalmer_decode and
// encode one with dalmer_encode, comparing every byte with the result the
// same job gave when run alone beforehand.  Half of the threads own a
// context from dalmer_decoder_new, half one placed in their own memory; one
// more thread decodes with the compatibility entry point meanwhile (one call
// at a time, as its rule says), which must share nothing with the others.
// Then as many threads stream-decode and stream-encode the same jobs in
// pieces, each with decoders of its own.  CI runs this test under
// ThreadSanitizer as well.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/host_params.h"

namespace {

using dalmer_host::native_msb_first;

constexpr int kTotalDecodes = 10000;  // and as many encodes, over all threads

struct Job {
  dalmer_encode_params encode;
  std::vector<uint8_t> samples;
  size_t count = 0;
  dalmer_decode_params decode;
  size_t capacity = 0;
  // Serial results.
  std::vector<uint8_t> stream;
  int status = 0;
  std::vector<uint8_t> out;
  dalmer_decode_result result{};
};

// Samples of `bytes` bytes each below 2^bits, in the given byte order: a
// noisy ramp, so that every coding option shows up.
std::vector<uint8_t> make_samples(uint64_t seed, int bits, int bytes, bool msb_first, size_t count) {
  std::vector<uint8_t> v(count * size_t(bytes));
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  const uint64_t mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const uint64_t value = (i * 37 + (x % 16) * ((i / 64) % 4)) & mask;
    for (int b = 0; b < bytes; ++b)
      v[i * size_t(bytes) + size_t(b)] = uint8_t(value >> (8 * (msb_first ? bytes - 1 - b : b)));
  }
  return v;
}

std::vector<Job> make_jobs() {
  struct Shape {
    int bits, block, scanline;
    uint32_t flags;
  };
  const Shape shapes[] = {
      {8, 16, 256, DALMER_PREDICTIVE},  {12, 16, 1000, DALMER_PREDICTIVE | DALMER_MSB_FIRST},
      {16, 32, 512, DALMER_MSB_FIRST},  {24, 8, 100, DALMER_PREDICTIVE},
      {31, 64, 2048, 0},                {32, 16, 128, DALMER_PREDICTIVE | DALMER_MSB_FIRST},
      {64, 8, 64, 0},                   {10, 2, 3, DALMER_RAW | DALMER_PREDICTIVE},
      {16, 16, 4096, DALMER_RAW | DALMER_MSB_FIRST},
  };
  std::vector<Job> jobs;
  uint64_t seed = 1;
  for (const Shape& s : shapes) {
    for (int variant = 0; variant < 4; ++variant, ++seed) {
      Job j;
      const int bytes = s.bits <= 8 ? 1 : s.bits <= 16 ? 2 : s.bits <= 31 ? 4 : s.bits / 8;
      j.count = 1000 + size_t(seed * 397 % 3000);
      // Input orders: as the header's bit, most or least significant first,
      // native.
      j.encode = {s.flags, s.bits, s.block, s.scanline, int32_t(variant)};
      const bool msb_first = variant == 0   ? (s.flags & DALMER_MSB_FIRST) != 0
                             : variant == 1 ? true
                             : variant == 2 ? false
                                            : native_msb_first();
      j.samples = make_samples(seed, std::min(s.bits, 31), bytes, msb_first, j.count);
      dalmer_decode_params_init(&j.decode);
      j.decode.output_order = int32_t((variant + 1) % 4);
      if (s.flags & DALMER_RAW) {
        j.decode.flags = s.flags;
        j.decode.bits_per_pixel = s.bits;
        j.decode.pixels_per_block = s.block;
        j.decode.pixels_per_scanline = s.scanline;
        j.decode.sample_count = int64_t(j.count);
      }
      if (variant == 2) j.decode.prefix = int64_t(j.count / 3);
      if (variant == 3) {
        j.decode.prefix = int64_t(j.count / 5);
        j.decode.flags |= DALMER_STOP_AFTER_PREFIX;
      }
      j.capacity = j.count * size_t(bytes);
      jobs.push_back(std::move(j));
    }
  }
  return jobs;
}

// Encodes and decodes a job; the stream and the decode's outcome.
bool run_job(dalmer_decoder* decoder, const Job& j, std::vector<uint8_t>& stream, int& status,
             std::vector<uint8_t>& out, dalmer_decode_result& result) {
  stream.assign(dalmer_encode_bound(&j.encode, j.count), 0);
  size_t written = 0;
  if (dalmer_encode(&j.encode, j.samples.data(), j.count, stream.data(), stream.size(), &written) != DALMER_OK)
    return false;
  stream.resize(written);
  out.assign(j.capacity, 0xA5);
  status = dalmer_decode(decoder, &j.decode, stream.data(), stream.size(), out.data(), out.size(), &result);
  return true;
}

bool same_result(const dalmer_decode_result& a, const dalmer_decode_result& b) {
  return a.bytes_read == b.bytes_read && a.bytes_written == b.bytes_written &&
         a.samples_written == b.samples_written && a.error_bit == b.error_bit &&
         a.pixels_per_reference == b.pixels_per_reference && a.blocks_per_reference == b.blocks_per_reference &&
         a.pixels_to_process == b.pixels_to_process && a.output_buffer_full == b.output_buffer_full;
}

}  // namespace

TEST(Concurrency, ThreadsDecodeAndEncodeDifferentStreamsAtOnce) {
  std::vector<Job> jobs = make_jobs();
  dalmer_decoder* serial = dalmer_decoder_new();
  ASSERT_NE(serial, nullptr);
  for (Job& j : jobs) {
    ASSERT_TRUE(run_job(serial, j, j.stream, j.status, j.out, j.result));
    ASSERT_EQ(j.status, DALMER_OK);
  }
  dalmer_decoder_free(serial);

  const int threads = std::max(8, int(std::thread::hardware_concurrency()));
  const int rounds = (kTotalDecodes + threads - 1) / threads;
  std::atomic<int> wrong{0}, done{0};
  std::atomic<bool> stop_compatibility{false};
  std::string first_failure;
  std::atomic<bool> reported{false};
  auto report = [&](const std::string& what) {
    wrong.fetch_add(1);
    if (!reported.exchange(true)) first_failure = what;
  };

  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<uint8_t> memory;
      dalmer_decoder* decoder;
      if (t % 2) {
        memory.resize(dalmer_decoder_size());
        decoder = dalmer_decoder_init(memory.data(), memory.size());
      } else {
        decoder = dalmer_decoder_new();
      }
      std::vector<uint8_t> stream, out;
      for (int i = 0; i < rounds; ++i) {
        const Job& j = jobs[size_t(t * 7 + i) % jobs.size()];
        int status = -1;
        dalmer_decode_result result;
        if (!run_job(decoder, j, stream, status, out, result) || stream != j.stream) {
          report("thread " + std::to_string(t) + ": encode of job " + std::to_string(&j - jobs.data()));
        } else if (status != j.status || out != j.out || !same_result(result, j.result)) {
          report("thread " + std::to_string(t) + ": decode of job " + std::to_string(&j - jobs.data()));
        }
        dalmer_stream_info info;
        if (!(j.encode.flags & DALMER_RAW) &&
            (dalmer_get_stream_info(stream.data(), stream.size(), &info) != DALMER_OK ||
             info.samples != int64_t(j.count)))
          report("thread " + std::to_string(t) + ": header query of job " + std::to_string(&j - jobs.data()));
        done.fetch_add(1);
      }
      if (t % 2 == 0) dalmer_decoder_free(decoder);
    });
  }
  // The compatibility entry point on a thread of its own, one call at a time.
  std::thread compatibility([&] {
    const Job& j = jobs[0];  // 8 bits, predictive, with a header
    std::vector<uint8_t> out(j.count + 1024);
    std::vector<uint8_t> want = j.samples;
    while (!stop_compatibility.load()) {
      const int64_t n = kapro_uncompress_memory(0, 8, 0, 0, j.stream.data(), int64_t(j.stream.size()),
                                                out.data(), int64_t(j.count));
      if (n != int64_t(j.count) || !std::equal(want.begin(), want.end(), out.begin()))
        report("the compatibility entry point");
    }
  });
  for (std::thread& th : pool) th.join();
  stop_compatibility = true;
  compatibility.join();

  EXPECT_EQ(done.load(), threads * rounds);
  EXPECT_GE(done.load(), kTotalDecodes);
  EXPECT_EQ(wrong.load(), 0) << "first: " << first_failure;
}

// Stream decoders and encoders, one each per thread, on the same jobs in
// pieces (input of 1000 bytes and output room of 777 bytes a call): every
// thread's streams and samples are the serial one-shot results.
TEST(Concurrency, StreamDecodersAndEncodersOnManyThreads) {
  std::vector<Job> jobs = make_jobs();
  dalmer_decoder* serial = dalmer_decoder_new();
  ASSERT_NE(serial, nullptr);
  for (Job& j : jobs) ASSERT_TRUE(run_job(serial, j, j.stream, j.status, j.out, j.result));
  dalmer_decoder_free(serial);

  // Through a stream call in pieces: what it gives, and its last status.
  auto in_pieces = [](auto call, auto* coder, const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    output.clear();
    std::vector<uint8_t> room(777);
    size_t pos = 0;
    int status = DALMER_NEED_INPUT;
    while (status < 0) {
      const size_t n = std::min<size_t>(1000, input.size() - pos);
      dalmer_in_buffer in = {input.data() + pos, n, 0};
      dalmer_out_buffer out = {room.data(), room.size(), 0};
      status = call(coder, &in, &out, pos + n == input.size());
      pos += in.pos;
      output.insert(output.end(), room.begin(), room.begin() + ptrdiff_t(out.pos));
    }
    return status;
  };

  const int threads = std::max(8, int(std::thread::hardware_concurrency()));
  const int rounds = (2000 + threads - 1) / threads;
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      dalmer_stream_decoder* d = dalmer_stream_decoder_new();
      dalmer_stream_encoder* e = dalmer_stream_encoder_new();
      std::vector<uint8_t> stream, samples;
      for (int i = 0; i < rounds; ++i) {
        const Job& j = jobs[size_t(t * 5 + i) % jobs.size()];
        if (dalmer_stream_encoder_reset(e, &j.encode, int64_t(j.count)) != DALMER_OK ||
            in_pieces(dalmer_stream_encode, e, j.samples, stream) != DALMER_OK || stream != j.stream)
          wrong.fetch_add(1);
        dalmer_decode_result r;
        const int planes = j.encode.bits_per_pixel >= 32 ? j.encode.bits_per_pixel / 8 : 0;
        const size_t delivered = planes ? size_t(j.result.samples_written) * size_t(planes) : j.result.bytes_written;
        if (dalmer_stream_decoder_reset(d, &j.decode) != DALMER_OK ||
            in_pieces(dalmer_stream_decode, d, j.stream, samples) != j.status ||
            dalmer_stream_decoder_result(d, &r) != j.status || !same_result(r, j.result) ||
            samples != std::vector<uint8_t>(j.out.begin(), j.out.begin() + ptrdiff_t(delivered)))
          wrong.fetch_add(1);
      }
      dalmer_stream_decoder_free(d);
      dalmer_stream_encoder_free(e);
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
