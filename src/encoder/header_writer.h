// header_writer.h - the stream header that opens a stream without the raw
// option.
//
// The parameter field takes the shortest form that holds the parameters:
// the 2-byte short form when width, block size and scanline are among its
// table values, else the 4-byte long form (widths up to 16), else the 4-byte
// extended form (widths up to 31 here).  The size field declares the sample
// count: one byte when the count is a whole number of scanlines that the
// size table lists (0xF9, a table entry of zero scanlines, for no samples),
// four bytes for counts below 2^30, and the single byte 0 (no count
// declared) above that.
//
// Byte-plane streams (32- and 64-bit samples) are coded as 8-bit samples,
// so their header states width 8 and counts the 8-bit plane samples.  The
// bits that no decoder reads (bits 1-0 of the short form, 2-0 of the long
// form) then hold the plane count: 1 for four planes, 2 for eight.
#ifndef DALMER_ENCODER_HEADER_WRITER_H
#define DALMER_ENCODER_HEADER_WRITER_H

#include <cstdint>

#include "encoder_params.h"

namespace dalmer {
namespace enc {

inline constexpr int kMaxHeaderBytes = 8;

// Writes the header for p into out (room for kMaxHeaderBytes) and returns
// its length: 3, 5, 6 or 8.
int write_header(const encoder_params& p, uint8_t* out);

// The size field for a stream of `samples` coded samples with scanlines of
// `scanline`: writes 1 or 4 bytes and returns the count.
int write_size_field(int64_t samples, int32_t scanline, uint8_t* out);

}  // namespace enc
}  // namespace dalmer

#endif
