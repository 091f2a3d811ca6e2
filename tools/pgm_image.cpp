// pgm_image.cpp - the PGM header and rows.
#include "pgm_image.h"

#include <algorithm>
#include <cstdio>

#include "buffer.h"
#include "messages.h"
#include "progress.h"

namespace kapro_cli {

namespace {

// Parses PGM headers into a sample layout and writes decoded samples out as PGM rows. Reading
// takes three numbers, then requires the bytes after them to match exactly what they imply; it
// copies no samples and only reports where they start. A mismatch returns false with the reason in
// why, and image may already be filled in by then. Writing sends a header and then pieces of
// bounded size through an OutputWriter, which the caller must have opened and still has to commit.
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (# to the end of the line).
void skip_space(const uint8_t* d, int64_t size, int64_t& at) {
  while (at < size) {
    if (d[at] == '#') {
      while (at < size && d[at] != '\n') ++at;
    } else if (is_space(d[at])) {
      ++at;
    } else {
      return;
    }
  }
}

bool read_number(const uint8_t* d, int64_t size, int64_t& at, int64_t& value) {
  skip_space(d, size, at);
  const int64_t start = at;
  value = 0;
  while (at < size && d[at] >= '0' && d[at] <= '9') {
    // Checked before each multiplication, so value stays below about 1.1e13 and cannot overflow,
    // however many digits follow.
    if (value > (int64_t(1) << 40)) return false;
    value = value * 10 + (d[at++] - '0');
  }
  return at > start;
}

}  // namespace

bool read_pgm_header(const uint8_t* d, int64_t size, PgmImage& image, std::string& why) {
  return read_pgm_header(d, size, size, image, why);
}

bool read_pgm_header(const uint8_t* d, int64_t size, int64_t total, PgmImage& image, std::string& why) {
  if (size < 2 || d[0] != 'P' || d[1] != '5') {
    why = size >= 2 && d[0] == 'P' && d[1] == '2'
              ? "is a plain (text) PGM image; kapro reads binary ones (P5)"
              : "is not a binary PGM image (it does not start with P5)";
    return false;
  }
  int64_t at = 2, w = 0, h = 0, maxval = 0;
  // Input that ends right after maxval is refused too, since the single separator must be present.
  if (!read_number(d, size, at, w) || !read_number(d, size, at, h) ||
      !read_number(d, size, at, maxval) || at >= size || !is_space(d[at])) {
    why = "has a PGM header that kapro cannot read";
    return false;
  }
  ++at;  // the one white space character before the samples
  if (w < 1 || h < 1 || maxval < 1 || maxval > 65535) {
    why = "has a PGM header of " + std::to_string(w) + " x " + std::to_string(h) + ", maxval " +
          std::to_string(maxval) + "; kapro needs a size of at least 1 x 1 and a maxval from 1 to 65535";
    return false;
  }
  image.width = w;
  image.height = h;
  image.maxval = int(maxval);
  // Counts up to the first power of two above maxval: 255 gives 8 bits, 256 gives 9, 1000 gives
  // 10.
  image.bits = 0;
  while ((int64_t(1) << image.bits) <= maxval) ++image.bits;
  image.sample_bytes = maxval < 256 ? 1 : 2;
  image.data_offset = at;
  const int64_t have = total - at;
  // The division keeps w * h * 2 within int64_t before the product is formed. A 640 x 480 image
  // with maxval 255 needs exactly 307200 bytes; one more or one less is refused.
  if (h > INT64_MAX / 2 / w || have != w * h * image.sample_bytes) {
    why = "holds " + std::to_string(have) + " bytes of samples after its PGM header, not the " +
          std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(image.sample_bytes) +
          " it states (kapro reads one image per file)";
    return false;
  }
  return true;
}

bool write_pgm(const uint8_t* samples, int64_t count, int bits, int sample_bytes, bool msb_first,
               int64_t scanline, OutputWriter& to) {
  // Removes the output as well as printing the reason. Failures of to.write() skip this, because
  // write() has already done both.
  const auto refuse = [&](const std::string& why) {
    error_line(to.name(), why);
    to.abort();
    return false;
  };
  if (bits > 16) return refuse("a PGM image holds samples of up to 16 bits, and these have " + std::to_string(bits));
  if (count == 0) return refuse("no samples to make a PGM image of");
  // Rounds up, and scanline must not be 0: 10 samples in rows of 4 make 3 rows, with 2 samples of
  // padding.
  const int64_t rows = count / scanline + (count % scanline != 0);
  const int64_t padding = rows * scanline - count;
  // Both limits must be exceeded, so a short last row in a small image is still accepted.
  if (padding > count && padding > (int64_t(1) << 20))
    return refuse("a PGM image with rows of " + std::to_string(scanline) + " samples (the scanline) would be mostly padding for " +
                  std::to_string(count) + " samples");
  const int out_bytes = bits <= 8 ? 1 : 2;
  char head[80];
  const int n = std::snprintf(head, sizeof head, "P5\n%lld %lld\n%u\n", (long long)scanline,
                              (long long)rows, (1u << bits) - 1);
  if (!to.write(reinterpret_cast<const uint8_t*>(head), n)) return false;

  progress::set_phase("writing");
  constexpr int64_t kChunk = 1 << 16;  // samples per piece written
  Buffer piece;
  // Sized for two bytes per sample, the larger of the two output widths.
  if (!piece.resize(kChunk * 2)) return refuse("out of memory");
  for (int64_t first = 0; first < rows * scanline; first += kChunk) {
    const int64_t m = std::min(kChunk, rows * scanline - first);
    uint8_t* q = piece.data();
    for (int64_t i = first; i < first + m; ++i) {
      unsigned v = 0;  // the padding of the last row is 0
      if (i < count) {
        const uint8_t* s = samples + i * sample_bytes;
        v = sample_bytes == 1 ? s[0] : msb_first ? unsigned(s[0]) << 8 | s[1] : unsigned(s[1]) << 8 | s[0];
      }
      if (out_bytes == 2) *q++ = uint8_t(v >> 8);  // PGM samples: most significant byte first
      *q++ = uint8_t(v);
    }
    if (!to.write(piece.data(), m * out_bytes)) return false;
  }
  return true;
}

}  // namespace kapro_cli
