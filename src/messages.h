// messages.h - every text the decoder announces, in one place.
//
// Each message is printed with a line-printing call that appends a newline;
// the texts end in a newline of their own, so every message is followed by an
// empty line.  Each announcement counts once in the call's error count and
// makes kapro_uncompress_memory return -4 (-2 for the allocation failure).
// The README lists the same texts under "Messages" and "Behaviour on invalid
// input"; keep the three in step.
#ifndef DALMER_MESSAGES_H
#define DALMER_MESSAGES_H

namespace dalmer {
namespace msg {

// The byte-plane scratch array could not be allocated (result -2).
inline constexpr char out_of_memory[] = "Out of Memory.\n";

// Stream header.
inline constexpr char header_premature_end[] =
    "Premature end of memory while reading header.\n";
inline constexpr char header_format[] =
    "Header format error - kapro file has been corrupted.\n";
inline constexpr char header_size_format[] =
    "Unknown file size format in input file.\n";
inline constexpr char header_mode[] =
    "This decoder program does not support the encoded mode.\n";
// A header width this decoder cannot store: above 32 bits, or above 8 bits
// in a byte-plane call (whose planes hold one byte per sample).
inline constexpr char header_width[] =
    "This decoder program does not support the encoded sample width.\n";

// Parameters of a raw call that the engine cannot decode.
inline constexpr char bad_bits_per_pixel[] =
    "Bits per pixel must be from 1 to 32.  Check -n value.\n";
inline constexpr char bad_pixels_per_block[] =
    "Pixels per block must be even and from 2 to 64.  Check -j value.\n";
inline constexpr char bad_pixels_per_scanline[] =
    "Pixels per scanline must be 1 or more.  Check -s value.\n";

// Engine.
inline constexpr char run_past_scanline[] =
    "Decoded more blocks than in scanline.  Check -s value.\n";
// A codeword or plain bits ran on past the end of the coded data (or past
// the end of the data staged so far while more input remained).
inline constexpr char read_past_end[] =
    "Decoded past the end of the coded data - kapro file has been corrupted.\n";

}  // namespace msg
}  // namespace dalmer

#endif
