// sample_output.h - the forms decoded samples can be written in.
#ifndef KAPRO_SAMPLE_OUTPUT_H
#define KAPRO_SAMPLE_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kapro_cli {

// Reverses the bytes of every `width`-byte sample (2 or 4) in place.
void swap_sample_bytes(uint8_t* data, int64_t size, int width);

// A binary PGM image of samples of `bits` bits (1 to 16) in `bytes`-byte
// samples (1 or 2, in msb_first order): one row per scanline, the last row
// filled with zeros.  Returns false (with the reason) when it cannot be made.
bool make_pgm(const uint8_t* samples, int64_t count, int bits, int bytes, bool msb_first,
              int64_t scanline, std::vector<uint8_t>& image, std::string& why);

}  // namespace kapro_cli

#endif
