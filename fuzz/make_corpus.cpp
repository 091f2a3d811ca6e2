// make_corpus.cpp - writes the seed corpus of the fuzz targets.
//
//   make_corpus DIR      writes DIR/fuzz_decode/, DIR/fuzz_differential/,
//                        DIR/fuzz_header/, DIR/fuzz_check_params/,
//                        DIR/fuzz_stages/, DIR/fuzz_roundtrip/,
//                        DIR/fuzz_portable/, DIR/fuzz_host/,
//                        DIR/fuzz_stream_info/ and DIR/fuzz_stream/
//
// The decode inputs come from the stream generator of the test suite (small
// well-formed streams of every form and option, their mutants, and garbage),
// each behind the call prefix of fuzz_common.h.  The header inputs are the
// header streams among them and the worked headers of the format; the
// parameter-check inputs are the boundary cases of its six tests.  The
// output depends on nothing but this program, so the corpus can be remade.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "support/stream_generator.h"

using namespace dalmer_fuzz;

namespace {

constexpr size_t kMaxFileBytes = 3000;

std::string g_root;
size_t g_total = 0;

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void write_file(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = g_root + "/" + target + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  g_total += bytes.size();
}

std::vector<uint8_t> decode_input(const dalmer_gen::Case& c, int preset) {
  std::vector<uint8_t> v = encode_call(c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                                       c.pixels_per_scanline, c.out_pixels, preset, c.in_bytes < 0);
  v.insert(v.end(), c.bytes.begin(), c.bytes.end());
  return v;
}

// Up to `count` cases of one kind with small streams, from seed `first` on.
template <typename Make>
std::vector<dalmer_gen::Case> small_cases(Make make, uint64_t first, int count) {
  std::vector<dalmer_gen::Case> cases;
  for (uint64_t seed = first; int(cases.size()) < count && seed < first + 100000; ++seed) {
    dalmer_gen::Case c = make(seed);
    if (c.bytes.size() + 24 <= kMaxFileBytes) cases.push_back(std::move(c));
  }
  return cases;
}

void decode_corpus(const std::string& target, uint64_t first_seed) {
  make_dir(g_root + "/" + target);
  char name[64];
  int preset = 0;
  for (const auto& c : small_cases(dalmer_gen::well_formed_case, first_seed, 24)) {
    std::snprintf(name, sizeof name, "well-formed-%llu", (unsigned long long)c.seed);
    write_file(target, name, decode_input(c, preset++ & 3));
  }
  for (const auto& c : small_cases(dalmer_gen::mutated_case, first_seed, 12)) {
    std::snprintf(name, sizeof name, "mutant-%llu", (unsigned long long)c.seed);
    write_file(target, name, decode_input(c, preset++ & 3));
  }
  for (const auto& c : small_cases(dalmer_gen::garbage_case, first_seed, 8)) {
    std::snprintf(name, sizeof name, "garbage-%llu", (unsigned long long)c.seed);
    write_file(target, name, decode_input(c, preset++ & 3));
  }
}

// fuzz_header: control bytes c0, c1, c2, then the stream.
std::vector<uint8_t> header_input(uint8_t c0, uint8_t c1, uint8_t c2, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> v = {c0, c1, c2};
  v.insert(v.end(), stream.begin(), stream.end());
  if (v.size() > 3 + 128) v.resize(3 + 128);
  return v;
}

void header_corpus() {
  const std::string target = "fuzz_header";
  make_dir(g_root + "/" + target);
  char name[64];

  // Header streams of the generator, cut to the target's 128 bytes.
  int n = 0;
  for (uint64_t seed = 1; n < 24 && seed < 100000; ++seed) {
    const dalmer_gen::Case c = dalmer_gen::well_formed_case(seed);
    if (c.options_mask & KAPRO_RAW) continue;
    const bool planes = c.bits_per_pixel == 32 || c.bits_per_pixel == 64;
    const uint8_t width = planes ? (c.bits_per_pixel == 32 ? 2 : 3) : uint8_t(n % 2 ? 1 : 0);
    const int64_t out = c.out_pixels;
    const uint8_t limit = out < 0 ? 0xF0 : uint8_t(std::min<int64_t>(out / 33, 0xEF));
    std::snprintf(name, sizeof name, "stream-%llu", (unsigned long long)seed);
    write_file(target, name, header_input(uint8_t(width | (n % 4) << 3), uint8_t(n << 4), limit, c.bytes));
    ++n;
  }

  // Worked headers of the format, each with a little coded data, and the
  // ways a header goes wrong.
  const std::vector<uint8_t> tail = {0xE0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00};
  struct Worked {
    const char* name;
    std::vector<uint8_t> header;
    uint8_t c0, c1;
  };
  const std::vector<Worked> worked = {
      {"short-12bit", {0xD8, 0xDC, 0x00}, 0x00, 0x00},
      {"long-scanline-1000", {0x66, 0xCE, 0x1F, 0x38, 0x00}, 0x01, 0x10},
      {"extended-24bit", {0x30, 0xB9, 0xC7, 0xFF, 0x00}, 0x00, 0x20},
      {"short-all-zero", {0x80, 0x00, 0x00}, 0x18, 0x00},
      {"short-msb-first", {0xC0, 0x00, 0x00}, 0x00, 0x00},
      {"short-largest", {0x8F, 0xFC, 0x00}, 0x00, 0x00},
      {"long-smallest", {0x40, 0x00, 0x00, 0x07, 0x00}, 0x00, 0x00},
      {"extended-largest", {0x21, 0xFF, 0xFF, 0xFF, 0x00}, 0x00, 0x00},
      {"extended-width-8", {0x20, 0x3B, 0xC0, 0x0F, 0x00}, 0x02, 0x00},
      {"extended-width-32", {0x20, 0xF8, 0x40, 0x1F, 0x00}, 0x00, 0x00},
      {"extended-width-33", {0x21, 0x00, 0x40, 0x1F, 0x00}, 0x00, 0x00},
      {"long-width-9-planes", {0x42, 0x02, 0x00, 0x78, 0x00}, 0x03, 0x00},
      {"format-error", {0x1F, 0xFF}, 0x00, 0x00},
      {"size-format-and-mode", {0xB0, 0x00, 0x3F}, 0x00, 0x00},
      {"size-24-bit", {0x80, 0x00, 0x40, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
      {"size-30-bit", {0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
      {"size-table-last", {0x80, 0x00, 0xFF}, 0x00, 0x00},
      {"mode-2", {0xA0, 0x00, 0x00}, 0x00, 0x00},
      {"long-mode-7", {0x5C, 0x00, 0x00, 0x00, 0x80}, 0x00, 0x00},
      {"empty", {}, 0x00, 0x00},
      {"one-byte", {0x80}, 0x00, 0x00},
      {"size-cut-short", {0x80, 0x00, 0x40}, 0x40, 0x03},
      {"long-cut-short", {0x66, 0xCE, 0x1F}, 0x40, 0x03},
      {"negative-in-bytes", {0xD8, 0xDC, 0x00}, 0x80, 0x00},
      {"negative-out-planes", {0x80, 0x00, 0x00}, 0x02, 0x00},
  };
  for (const Worked& w : worked) {
    std::vector<uint8_t> stream = w.header;
    if (w.header.size() >= 3) stream.insert(stream.end(), tail.begin(), tail.end());
    const uint8_t limit = std::string(w.name) == "negative-out-planes" ? 0xF0 : 8;
    write_file(target, std::string("header-") + w.name, header_input(w.c0, w.c1, limit, stream));
  }
}

// fuzz_stages: small streams and mutants with the stage boundary a little way
// into them, half of them from the start of an interval.
void stages_corpus() {
  const std::string target = "fuzz_stages";
  make_dir(g_root + "/" + target);
  char name[64];
  int k = 0;
  auto add = [&](const dalmer_gen::Case& c, const char* kind) {
    const int stages = k % 5 == 4 ? 2 : 1;
    const uint8_t stretch = uint8_t(std::min<size_t>(c.bytes.size() / 2, size_t(k * 7 % 41)));
    std::vector<uint8_t> v = encode_call(c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                                         c.pixels_per_scanline, c.out_pixels, k & 3, false, false,
                                         stages, stretch, k % 2 == 1);
    v.insert(v.end(), c.bytes.begin(), c.bytes.end());
    std::snprintf(name, sizeof name, "%s-%llu", kind, (unsigned long long)c.seed);
    write_file(target, name, v);
    ++k;
  };
  for (const auto& c : small_cases(dalmer_gen::well_formed_case, 9001, 16)) add(c, "well-formed");
  for (const auto& c : small_cases(dalmer_gen::mutated_case, 9001, 8)) add(c, "mutant");

  // Raw, width 8, J = 2, scanline 2, aligned with s = 10: the all-ones
  // intervals (19 bits each) end at bit 1048401, 175 bits before the end of
  // the first stage and more than 4 J words before it.  Then one
  // fundamental-sequence block whose first codeword has m zeros ends its
  // interval 170 - m bits before the stage ends (within the last 16 bits for
  // m from 154 to 169), and all-ones blocks follow into the next stage.
  for (int m : {140, 154, 155, 160, 169, 170, 171}) {
    std::vector<uint8_t> v = encode_call(KAPRO_RAW, 8, 2, 2, 16, 0, false, false, 1, 10, true);
    std::vector<bool> bits = {false, false, true};  // option ID 1
    bits.insert(bits.end(), size_t(m), false);
    bits.push_back(true);
    bits.push_back(true);
    bits.insert(bits.end(), 64 * 8, true);
    while (bits.size() % 8) bits.push_back(false);
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t j = 0; j < 8; ++j) b = uint8_t(b << 1 | bits[i + j]);
      v.push_back(b);
    }
    if (m <= 170) {
      std::snprintf(name, sizeof name, "interval-ends-%d-bits-before-stage-end", 170 - m);
    } else {
      std::snprintf(name, sizeof name, "interval-ends-%d-bits-past-stage-end", m - 170);
    }
    write_file(target, name, v);
  }
}

// fuzz_roundtrip: six parameter bytes and a byte for the short buffer, then
// samples: ramps, constants, noise and runs of zeros.
void roundtrip_corpus() {
  const std::string target = "fuzz_roundtrip";
  make_dir(g_root + "/" + target);
  struct Params {
    uint8_t mask, width_tag, block_tag;
    uint16_t scanline_tag;
    int pattern, samples;
  };
  // Width tags: t < 0xC0 gives 1 + t % 31, 0xC0 32, 0xE0 64.  Block tags give
  // 2 * (1 + t % 32).  Scanlines 1 + u.
  const Params cases[] = {
      {0x00, 7, 7, 255, 0, 300},         {0x20, 7, 7, 255, 1, 300},
      {0x30, 11, 15, 999, 1, 700},       {0x10, 15, 31, 63, 2, 500},
      {0xA0, 0, 0, 0, 2, 200},           {0x80, 23, 15, 99, 3, 400},
      {0xB0, 23, 3, 7, 1, 100},          {0x20, 30, 31, 2047, 2, 300},
      {0xA0, 29, 9, 16383, 1, 200},      {0x00, 0xC0, 7, 127, 1, 200},
      {0x20, 0xE0, 15, 255, 2, 100},     {0xA0, 0xC0, 1, 5, 3, 150},
      {0x20, 4, 3, 2, 0, 600},           {0x00, 12, 0, 0, 3, 500},
      {0x20, 8, 31, 8191, 1, 1000},      {0x30, 16, 5, 100, 2, 250},
      {0x80, 20, 63, 39999, 1, 300},     {0x20, 11, 3, 1031, 3, 1500},
  };
  int i = 0;
  char name[64];
  for (const Params& p : cases) {
    const int width = p.width_tag < 0xC0 ? 1 + p.width_tag % 31 : p.width_tag < 0xE0 ? 32 : 64;
    const int bytes = width == 32 ? 4 : width == 64 ? 8 : width <= 8 ? 1 : width <= 16 ? 2 : 4;
    const uint64_t top = width >= 32 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    std::vector<uint8_t> v = {p.mask, p.width_tag, p.block_tag, uint8_t(p.scanline_tag),
                              uint8_t(p.scanline_tag >> 8), uint8_t(i % 4 == 3 ? 2 : 0), uint8_t(i * 37)};
    uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
    for (int k = 0; k < p.samples; ++k) {
      uint64_t value;
      switch (p.pattern) {
        case 0: value = uint64_t(k); break;                               // ramp
        case 1: value = uint64_t(k / 16 * 3 + (k % 7 == 0)); break;         // slow, almost smooth
        case 2: x ^= x << 13; x ^= x >> 7; x ^= x << 17; value = x; break;  // noise
        default: value = (k / 50) % 2 ? uint64_t(k % 5) : 0; break;         // zeros and small values
      }
      value &= top;
      for (int b = 0; b < bytes; ++b) {
        const int shift = (p.mask & 0x10) && width < 32 ? 8 * (bytes - 1 - b) : 8 * b;
        v.push_back(uint8_t(value >> shift));
      }
    }
    std::snprintf(name, sizeof name, "samples-%02d", i++);
    write_file(target, name, v);
  }
}

void check_params_corpus() {
  const std::string target = "fuzz_check_params";
  make_dir(g_root + "/" + target);
  struct Params {
    int32_t width, block, scanline;
    int64_t image;
  };
  const Params cases[] = {
      {8, 16, 100, 1000},   {0, 16, 100, 1000},  {25, 16, 100, 1000},  {31, 16, 100, 1000},
      {33, 16, 100, 1000},  {48, 16, 100, 1000}, {1, 16, 100, 1000},   {24, 16, 100, 1000},
      {32, 16, 100, 1000},  {64, 16, 100, 1000}, {8, 33, 100, 1000},   {8, 31, 100, 1000},
      {8, 32, 16, 1000},    {8, 16, 8192, 8192}, {8, 16, 8193, 100000}, {8, 16, 9000, 100},
      {8, 16, 100, 100},    {8, 16, 100, 99},    {8, 0, 100, 1000},    {8, -2, -2, 1000},
      {8, -2, -5, 1000},    {-1, 8, 8, 8},       {kI32Min, kI32Min, kI32Min, kI64Min},
      {kI32Max, kI32Max, kI32Max, kI64Max},      {16, 2, kI32Max, kI64Max},
      {12, 32, 32, int64_t(kI32Max) + 1},        {64, 2, 1, 1},        {24, -3, 8, 8},
      {8, 64, 8192, 1 << 20}, {8, 2, 8192, 8191},
  };
  int i = 0;
  char name[64];
  for (const Params& p : cases) {
    std::vector<uint8_t> v;
    v.push_back(0xFF);
    put_u32(v, uint32_t(p.width));
    v.push_back(0xFF);
    put_u32(v, uint32_t(p.block));
    v.push_back(0xFF);
    put_u32(v, uint32_t(p.scanline));
    v.push_back(0xFF);
    put_u64(v, uint64_t(p.image));
    std::snprintf(name, sizeof name, "params-%02d", i++);
    write_file(target, name, v);
  }
}

// fuzz_host: the decode inputs behind four control bytes that walk through
// the byte orders, the early stop, both kinds of context, the counts, the
// prefixes and the capacities.
void host_corpus() {
  const std::string target = "fuzz_host";
  make_dir(g_root + "/" + target);
  char name[64];
  int k = 0;
  auto add = [&](const dalmer_gen::Case& c, const char* kind) {
    static const uint8_t counts[4] = {0x00, 0x90, 0xC5, 0xF0};
    static const uint8_t prefixes[3] = {0x00, 0x90, 0xC3};
    static const uint8_t capacities[5] = {0x00, 0x45, 0x85, 0xC8, 0xFF};
    std::vector<uint8_t> v = {uint8_t(k * 37 & 0x7F), counts[k % 4], prefixes[k % 3], capacities[k % 5]};
    const std::vector<uint8_t> call = decode_input(c, k & 3);
    v.insert(v.end(), call.begin(), call.end());
    std::snprintf(name, sizeof name, "%s-%llu", kind, (unsigned long long)c.seed);
    write_file(target, name, v);
    ++k;
  };
  for (const auto& c : small_cases(dalmer_gen::well_formed_case, 11001, 32)) add(c, "well-formed");
  for (const auto& c : small_cases(dalmer_gen::mutated_case, 11001, 12)) add(c, "mutant");
  for (const auto& c : small_cases(dalmer_gen::garbage_case, 11001, 6)) add(c, "garbage");
}

// fuzz_stream_info: header streams of the generator, and headers of every
// form, count and plane mark, each followed by a few coded bytes.
void stream_info_corpus() {
  const std::string target = "fuzz_stream_info";
  make_dir(g_root + "/" + target);
  char name[64];
  int n = 0;
  for (uint64_t seed = 13001; n < 24 && seed < 113001; ++seed) {
    dalmer_gen::Case c = dalmer_gen::well_formed_case(seed);
    if (c.options_mask & KAPRO_RAW) continue;
    if (c.bytes.size() > 64) c.bytes.resize(64);
    std::snprintf(name, sizeof name, "stream-%llu", (unsigned long long)seed);
    write_file(target, name, c.bytes);
    ++n;
  }
  struct Worked {
    const char* name;
    std::vector<uint8_t> header;
  };
  const std::vector<Worked> worked = {
      {"short-12bit", {0xD8, 0xDC, 0x00}},
      {"long-count-1000", {0x66, 0xCE, 0x1F, 0x38, 0x40, 0x00, 0x03, 0xE8}},
      {"extended-24bit-table", {0x30, 0xB9, 0xC7, 0xFF, 0x81}},
      {"zero-scanlines", {0x80, 0x00, 0xF9}},
      {"short-planes-32", {0x82, 0xC5, 0x40, 0x00, 0x00, 0x0C}},
      {"long-planes-64", {0x61, 0xC2, 0x00, 0x0A, 0x40, 0x00, 0x00, 0x10}},
      {"long-planes-odd-count", {0x61, 0xC2, 0x00, 0x0A, 0x40, 0x00, 0x00, 0x11}},
      {"long-planes-table", {0x61, 0xC2, 0x00, 0x09, 0x83}},
      {"mark-at-width-10", {0x86, 0xC1, 0x00}},
      {"extended-width-33", {0x21, 0x00, 0x40, 0x1F, 0x00}},
      {"format-error", {0x1F, 0xFF}},
      {"size-format", {0x54, 0x00, 0x00, 0x00, 0x3F}},
      {"mode-2", {0xA0, 0x00, 0x00}},
      {"size-cut-short", {0x80, 0x00, 0x40, 0x01}},
      {"one-byte", {0x80}},
      {"empty", {}},
  };
  const std::vector<uint8_t> tail = {0xE0, 0x12, 0x34, 0x56, 0x78};
  for (const Worked& w : worked) {
    std::vector<uint8_t> v = w.header;
    if (v.size() >= 3) v.insert(v.end(), tail.begin(), tail.end());
    write_file(target, std::string("header-") + w.name, v);
  }
}

// fuzz_stream: the decode inputs behind four control bytes that walk through
// the byte orders, the early stop, the plane order, the counts, the
// prefixes and the seeds of the pieces; some stretched across a chunk of
// the input staging.
void stream_corpus() {
  const std::string target = "fuzz_stream";
  make_dir(g_root + "/" + target);
  char name[64];
  int k = 0;
  auto add = [&](const dalmer_gen::Case& c, const char* kind, bool stretched) {
    static const uint8_t counts[4] = {0x00, 0x90, 0xC5, 0xF0};
    static const uint8_t prefixes[3] = {0x00, 0x90, 0xC3};
    std::vector<uint8_t> v = {uint8_t((k * 37 & 0x6F) | (stretched ? 0x10 : 0)), counts[k % 4], prefixes[k % 3],
                              uint8_t(k * 53)};
    std::vector<uint8_t> call = stretched ? encode_call(c.options_mask, c.bits_per_pixel, c.pixels_per_block,
                                                        c.pixels_per_scanline, c.out_pixels, k & 3, false, false,
                                                        1, uint8_t(k * 7 % 41), k % 2 == 1)
                                          : decode_input(c, k & 3);
    if (stretched) call.insert(call.end(), c.bytes.begin(), c.bytes.end());
    v.insert(v.end(), call.begin(), call.end());
    std::snprintf(name, sizeof name, "%s%s-%llu", kind, stretched ? "-stretched" : "", (unsigned long long)c.seed);
    write_file(target, name, v);
    ++k;
  };
  for (const auto& c : small_cases(dalmer_gen::well_formed_case, 15001, 32)) add(c, "well-formed", k % 4 == 3);
  for (const auto& c : small_cases(dalmer_gen::mutated_case, 15001, 12)) add(c, "mutant", k % 4 == 3);
  for (const auto& c : small_cases(dalmer_gen::garbage_case, 15001, 6)) add(c, "garbage", false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  make_dir(g_root);
  decode_corpus("fuzz_decode", 1);
  decode_corpus("fuzz_differential", 5001);
  decode_corpus("fuzz_portable", 7001);
  header_corpus();
  check_params_corpus();
  stages_corpus();
  roundtrip_corpus();
  host_corpus();
  stream_info_corpus();
  stream_corpus();
  std::printf("wrote %zu bytes of seed corpus under %s\n", g_total, g_root.c_str());
  return 0;
}
