// reference_encoder.h - a deliberately plain encoder for differential tests.
//
// dalmer_model::encode_raw writes the raw stream (no header) that
// kapro_compress_memory writes for the same samples, bit for bit, straight
// from the format and the encoder's documented choices: scanlines cut into
// reference intervals of 128 blocks (the whole scanline when shorter), the
// stream stopping after the interval that holds the last sample, filler
// samples that map to 0, zero-block runs gathered within segments of 64
// blocks, and for every other block the cheapest option, ties going to
// second extension, then to the smaller split parameter, and no compression
// only when strictly cheaper.  Every cost is counted by brute force and the
// bits go out one at a time; nothing is shared with the library's code.
#ifndef DALMER_TESTS_REFERENCE_ENCODER_H
#define DALMER_TESTS_REFERENCE_ENCODER_H

#include <cstdint>
#include <vector>

namespace dalmer_model {

// The coded samples (for byte planes: the plane-major stream of bytes), each
// below 2^bits; bits 1 to 31, J even from 2 to 64, scanline >= 1.
std::vector<uint8_t> encode_raw(bool predictive, int bits, int J, int scanline,
                                const std::vector<uint32_t>& samples);

}  // namespace dalmer_model

#endif
