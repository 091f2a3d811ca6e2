// interchange_cases.h - the streams that machines of different byte order
// and word size exchange: which parameters each is coded with, its samples,
// and the names of its files.
//
// interchange_write codes every case and writes the samples and the stream;
// interchange_check, run on another machine, decodes those streams and codes
// the samples again, and counts the bytes in which either differs.  Samples
// are made and laid out with shifts and a fixed generator only, so both
// sides make the same bytes whatever their own byte order.
#ifndef DALMER_TEST_INTERCHANGE_CASES_H
#define DALMER_TEST_INTERCHANGE_CASES_H

#include <dalmer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace interchange {

// One width of the table: block size, scanline and sample count chosen so
// that streams hold several scanlines, reference intervals cut short by the
// scanline's end, and a last partial scanline.
struct Width {
  int bits;
  int J;
  int scanline;
  int64_t count;
};

constexpr Width kWidths[] = {
    {1, 8, 500, 3001},    {8, 16, 1000, 5000},  {12, 32, 256, 4099},  {16, 16, 5000, 12000},
    {24, 64, 300, 2000},  {31, 10, 777, 3000},  {32, 8, 100, 1500},   {64, 64, 2100, 3000},
};

// Every width is coded in each mode, byte order and form: the table's
// columns are the four combinations of byte order and form.
struct Case {
  Width width;
  bool predictive;
  bool msb_first;
  bool raw;

  uint32_t mask() const {
    return (predictive ? KAPRO_PREDICTIVE : 0u) | (msb_first ? KAPRO_MSB_FIRST : 0u) |
           (raw ? KAPRO_RAW : 0u);
  }
  std::string name() const {
    return "w" + std::to_string(width.bits) + (predictive ? "-predictive" : "-entropy") +
           (msb_first ? "-msb" : "-lsb") + (raw ? "-raw" : "-header");
  }
};

inline std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Width& w : kWidths)
    for (bool predictive : {true, false})
      for (bool msb_first : {true, false})
        for (bool raw : {false, true}) cases.push_back({w, predictive, msb_first, raw});
  return cases;
}

inline int sample_bytes(int bits) {
  if (bits == 32 || bits == 64) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

inline uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The samples of a width, in runs of random length (1 to 8 blocks and a
// part of one, so rarely aligned to blocks) that call for every option of
// the coder in both modes: a flat level and zeros (zero-block runs, some
// reaching an interval's end), rare unit steps and values of 0 to 2 (second
// extension), a random walk (fundamental sequence, small splits), noise of
// about half the width (split samples), noise of the full width (no
// compression), the lowest and highest sample side by side (the
// prediction's wrap-around) and a ramp.  Laid out as the library reads and
// writes them: 1, 2 or 4 bytes in the case's byte order, or for 32 and 64
// bits byte j of a sample at offset j.
inline std::vector<uint8_t> samples(const Case& c) {
  const int bits = c.width.bits;
  const uint64_t xmax = bits == 64 ? ~0ull : (1ull << bits) - 1;
  const int bytes = sample_bytes(bits);
  const bool planes = bits == 32 || bits == 64;
  const uint64_t J = uint64_t(c.width.J);
  uint64_t state = uint64_t(bits) * 1000003u;
  uint64_t level = xmax / 2;
  int kind = -1;
  uint64_t left = 0;
  std::vector<uint8_t> out;
  out.reserve(size_t(c.width.count) * size_t(bytes));
  for (int64_t i = 0; i < c.width.count; ++i) {
    if (left == 0) {
      kind = (kind + 1) % 9;
      left = J * (1 + splitmix64(state) % 8) + splitmix64(state) % J + 1;
    }
    --left;
    const uint64_t r = splitmix64(state);
    uint64_t v = 0;
    switch (kind) {
      case 0: v = level; break;
      case 1: v = 0; break;
      case 2: v = level += r % 8 == 0 ? (r & 8 ? 1 : ~0ull) : 0; break;
      case 3: v = r % 3; break;
      case 4: v = level += r % 17 - 8; break;
      case 5: v = level + (r >> (64 - (bits + 1) / 2)); break;
      case 6: v = r; break;
      case 7: v = i % 2 ? xmax : 0; break;
      case 8: v = uint64_t(i) * 0x10001u; break;
    }
    v &= xmax;
    for (int b = 0; b < bytes; ++b)
      out.push_back(uint8_t(v >> (c.msb_first && !planes ? 8 * (bytes - 1 - b) : 8 * b)));
  }
  return out;
}

// The case's stream as this machine's encoder writes it; empty when the
// encoder refuses (which no case should make it do).
inline std::vector<uint8_t> encode(const Case& c, const std::vector<uint8_t>& in) {
  const Width& w = c.width;
  const int64_t bound = kapro_compress_bound(c.mask(), w.bits, w.J, w.scanline, w.count);
  if (bound <= 0) return {};
  std::vector<uint8_t> out(static_cast<size_t>(bound));
  const int64_t r = kapro_compress_memory(c.mask(), w.bits, w.J, w.scanline, in.data(), w.count,
                                          out.data(), bound);
  out.resize(size_t(r > 0 ? r : 0));
  return out;
}

inline std::string samples_file(const std::string& dir, const Case& c) {
  return dir + "/" + c.name() + ".samples";
}
inline std::string stream_file(const std::string& dir, const Case& c) {
  return dir + "/" + c.name() + ".stream";
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace interchange

#endif
