// pgm_image.h - binary PGM images (P5) in and out.
//
// Compressing an image: the header gives the scanline (its width) and the
// sample width (the bits of its maxval); the samples follow, one byte each
// for a maxval below 256, else two, most significant byte first.
// Decompressing to an image: one scanline per row, the last row padded with
// zeros, maxval 2^bits - 1.
#ifndef KAPRO_PGM_IMAGE_H
#define KAPRO_PGM_IMAGE_H

#include <cstdint>
#include <string>

#include "output_writer.h"

namespace kapro_cli {

struct PgmImage {
  int64_t width = 0, height = 0;
  int maxval = 0;
  int bits = 0;          // of maxval: 1 to 16
  int sample_bytes = 0;  // 1 or 2
  int64_t data_offset = 0;
};

// Reads the header of the PGM image in data[0, size) and checks that the
// samples that follow are exactly width * height.  On failure returns false
// with the reason.
bool read_pgm_header(const uint8_t* data, int64_t size, PgmImage& image, std::string& why);
// The same when only the first `size` bytes of an input of `total` bytes
// are at hand (enough for its header).
bool read_pgm_header(const uint8_t* data, int64_t size, int64_t total, PgmImage& image, std::string& why);

// Writes count samples (sample_bytes each, in msb_first order) of `bits`
// bits as a PGM image with rows of `scanline` samples.  Refuses widths above
// 16 bits, no samples, and an image that would be mostly padding (a scanline
// far longer than the samples).  On failure prints the reason.
bool write_pgm(const uint8_t* samples, int64_t count, int bits, int sample_bytes, bool msb_first,
               int64_t scanline, OutputWriter& to);

}  // namespace kapro_cli

#endif
