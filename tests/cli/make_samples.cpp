// make_samples - write sample files for the command-line tests.
//
//   make_samples KIND BITS COUNT [msb|lsb] [SCANLINE]
//
// KIND is gradient (a smooth image with noise, SCANLINE wide), ramp, noise,
// constant, steps or too-wide (one sample with a bit above BITS).  Samples
// go to standard output in the layout kapro reads: 1, 2 or 4 bytes each (8
// for 64 bits), in the given byte order (default msb); 32- and 64-bit samples
// are written least significant byte first, byte j being plane j.  The output
// depends on the arguments alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t next(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_samples KIND BITS COUNT [msb|lsb] [SCANLINE]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int bits = std::atoi(argv[2]);
  const long long count = std::atoll(argv[3]);
  const bool msb = argc < 5 || std::strcmp(argv[4], "lsb") != 0;
  const long long scanline = argc > 5 ? std::atoll(argv[5]) : 256;
  if (bits < 1 || bits > 64 || count < 0 || scanline < 1) return 2;
  const bool planes = bits == 32 || bits == 64;
  const int bytes = planes ? bits / 8 : bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  const uint64_t xmax = bits == 64 ? ~0ull : (1ull << bits) - 1;

  uint64_t state = 12345;
  uint64_t level = xmax / 2;
  std::vector<uint8_t> out;
  out.reserve(size_t(count) * size_t(bytes));
  for (long long i = 0; i < count; ++i) {
    uint64_t v;
    const long long x = i % scanline, y = i / scanline;
    if (kind == "gradient") {
      v = uint64_t(x * 150 + y * 400) + next(state) % 256;
    } else if (kind == "ramp") {
      v = uint64_t(i);
    } else if (kind == "noise") {
      v = next(state);
    } else if (kind == "constant") {
      v = xmax / 3;
    } else if (kind == "steps") {
      if (i % 41 == 0) level = next(state);
      v = level;
    } else if (kind == "too-wide") {
      v = i == count / 2 ? xmax + 1 : 1;
    } else {
      std::fprintf(stderr, "make_samples: unknown kind %s\n", kind.c_str());
      return 2;
    }
    if (kind != "too-wide") v &= xmax;
    for (int b = 0; b < bytes; ++b)
      out.push_back(uint8_t(v >> (msb && !planes ? 8 * (bytes - 1 - b) : 8 * b)));
  }
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
