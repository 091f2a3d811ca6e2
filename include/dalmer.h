/*
 * dalmer.h - public interface of libDalmer
 *
 * libDalmer decodes Rice-coded sample data: the adaptive entropy coder of
 * CCSDS 121.0-B (blocks of J samples, each opened by an option ID that picks
 * zero-block, second-extension, fundamental-sequence, split-sample or
 * no-compression coding, optionally after unit-delay prediction).
 *
 * Thread rule: the decoder keeps its state process-wide.  One call at a time
 * per process; read the exported variables between calls, never during one.
 *
 * Messages: every error is announced as a fixed line on standard output and
 * makes the call return -4 (see the README for the full list of texts).
 */
#ifndef DALMER_H
#define DALMER_H

#include <stdint.h>

#include "dalmer_version.h" /* DALMER_VERSION_MAJOR, _MINOR, _PATCH, _STRING, _NUMBER */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DALMER_API __attribute__((visibility("default")))
#else
#define DALMER_API
#endif

/*
 * dalmer_version - the version of the library loaded, as DALMER_VERSION_NUMBER
 * (MAJOR * 10000 + MINOR * 100 + PATCH) of the header it was built with.  A
 * host compares it with its own DALMER_VERSION_NUMBER to learn whether it
 * runs on the release it was compiled against.  Thread-safe.
 */
DALMER_API uint32_t dalmer_version(void);

/* Bits of the options mask.  All other bits are ignored. */
#define KAPRO_MSB_FIRST  16u  /* write samples most significant byte first */
#define KAPRO_PREDICTIVE 32u  /* unit-delay prediction with a reference sample */
#define KAPRO_RAW        128u /* no stream header: use the call's parameters */

/* Result codes besides a byte count of zero or more. */
#define KAPRO_OUT_OF_MEMORY (-2)
#define KAPRO_DECODE_ERROR  (-4)

/*
 * kapro_uncompress_memory - decode one compressed buffer.
 *
 *   options_mask         KAPRO_MSB_FIRST | KAPRO_PREDICTIVE | KAPRO_RAW.  Without
 *                        KAPRO_RAW the stream starts with a header whose fields
 *                        replace the byte order, the mode and the three coding
 *                        parameters below.
 *   bits_per_pixel       sample width, 1 to 31 (a header may state up to 32).
 *                        32 and 64 select the byte-plane path: the stream
 *                        holds 8-bit planes, plane j carrying byte j of every
 *                        sample.  This choice is made from the argument even
 *                        when a header follows.
 *   pixels_per_block     block size J (even, 2 to 64).
 *   pixels_per_scanline  scanline length in samples (1 or more).
 *   in, in_bytes         the compressed bytes; never read past in_bytes.  A
 *                        negative in_bytes counts as no input.
 *   out, out_pixels      the output buffer and the most samples to write.
 *
 * The output buffer must hold out_pixels samples of 1, 2 or 4 bytes (1 byte up
 * to 8 bits, 2 bytes up to 16 bits, 4 bytes above), the width being the
 * header's when a header is present: at most 4 * out_pixels bytes.  In the
 * byte-plane path it receives (bits_per_pixel / 8) * out_pixels bytes.
 *
 * Returns the number of bytes written to out (zero or more); -2 when the
 * byte-plane scratch array cannot be allocated (or out_pixels is negative or
 * too large for it); -4 when an error was announced.  After a header or
 * parameter error out is untouched; after a decoding error it holds the
 * samples of the reference intervals completed before the error.
 */
DALMER_API int64_t kapro_uncompress_memory(uint32_t options_mask,
                                           int32_t bits_per_pixel,
                                           int32_t pixels_per_block,
                                           int32_t pixels_per_scanline,
                                           const uint8_t *in, int64_t in_bytes,
                                           uint8_t *out, int64_t out_pixels);

/*
 * kapro_check_params - tell whether coding parameters are acceptable.
 *
 * Returns 1 when they are, 0 when not; on a rejection *message receives a
 * constant text (static storage; do not free or change it).  On acceptance, or
 * when message is NULL, nothing is written.  Pure: it reads and changes no
 * decoder state and prints nothing.
 */
DALMER_API int32_t kapro_check_params(int32_t bits_per_pixel,
                                      int32_t pixels_per_block,
                                      int32_t pixels_per_scanline,
                                      int64_t image_pixels,
                                      const char **message);

/*
 * Variables that the decoder leaves for the host after each call.
 *   kapro_output_buffer_full  1 when an interval found the sample limit used
 *                             up exactly and more coded data followed.
 *   pixels_per_reference      samples per reference interval of the last run.
 *   blocks_per_reference      blocks per reference interval (128 unless the
 *                             scanline is shorter); reset to 128 by every call.
 *   pixels_to_process         length of the interval most recently begun.
 */
DALMER_API extern int32_t kapro_output_buffer_full;
DALMER_API extern int32_t pixels_per_reference;
DALMER_API extern int32_t blocks_per_reference;
DALMER_API extern int32_t pixels_to_process;

/* ---- encoder ---- */

/*
 * The encoder makes streams that kapro_uncompress_memory decodes back to the
 * same samples.
 *
 * kapro_compress_memory - compress one buffer of samples.
 *
 *   options_mask         KAPRO_MSB_FIRST | KAPRO_PREDICTIVE | KAPRO_RAW, as for
 *                        the decoder; other bits are ignored.  KAPRO_MSB_FIRST
 *                        gives the byte order of the input samples (and the
 *                        header's byte order); KAPRO_PREDICTIVE codes with
 *                        unit-delay prediction and a reference sample at the
 *                        start of every reference interval; KAPRO_RAW writes
 *                        no header, and the decoder must then be given the same
 *                        mask and parameters.
 *   bits_per_pixel       sample width: 1 to 31, or 32 and 64 for samples coded
 *                        as 8-bit byte planes (the decoder's byte-plane path).
 *                        Widths 25 to 31 are stated by the extended header form
 *                        (or raw); kapro_check_params rejects them.
 *   pixels_per_block     block size J: even, 2 to 64.
 *   pixels_per_scanline  scanline length: 1 to 16384 with a header, 1 or more
 *                        with KAPRO_RAW.
 *   in, in_pixels        the samples, laid out exactly as the decoder writes
 *                        them: 1 byte each up to 8 bits, 2 bytes up to 16, 4
 *                        bytes above, in the byte order of KAPRO_MSB_FIRST;
 *                        for 32 and 64 bits, 4- and 8-byte values (byte 0 at
 *                        the lowest address is plane 0, whatever the byte
 *                        order bit says).  in_pixels is the sample count.
 *   out, out_bytes       the output buffer and its capacity in bytes.  Nothing
 *                        is ever written at or past out + out_bytes.
 *
 * The stream is the header (unless KAPRO_RAW) and then the coded reference
 * intervals, each block with the option that takes the fewest bits; the last
 * byte is padded with zero bits.  The header takes the shortest form that
 * holds the parameters and declares the sample count where its size field
 * can (below 2^30 samples), else no count.  A byte-plane stream's header
 * states width 8, counts the plane samples (bits_per_pixel / 8 per sample)
 * and marks the plane count in bits the decoder does not read (bits 1-0 of a
 * short-form header, 2-0 of a long-form one: 1 for 32-bit, 2 for 64-bit
 * samples).
 *
 * The last reference interval is coded in full, with filler samples after
 * the data, so the decoder may produce up to one interval more than
 * in_pixels samples: give it out_pixels = in_pixels (the header's declared
 * count) to get exactly the input back.
 *
 * Returns the number of bytes written (the stream's length), or:
 *   KAPRO_INVALID_PARAMETER  a width, block size or scanline out of range, a
 *                            negative in_pixels or out_bytes, or a NULL
 *                            pointer with a non-zero count;
 *   KAPRO_OUTPUT_TOO_SMALL   the stream does not fit out_bytes; never when
 *                            out_bytes is at least kapro_compress_bound(...);
 *   KAPRO_SAMPLE_TOO_LARGE   a sample has bits set above bits_per_pixel.
 * After an error the contents of out are undefined (but nothing past
 * out_bytes was touched).
 *
 * Reentrant: no global state, no allocation, under 3 KB of stack.
 */
#define KAPRO_INVALID_PARAMETER (-1)
#define KAPRO_OUTPUT_TOO_SMALL  (-3)
#define KAPRO_SAMPLE_TOO_LARGE  (-5)

DALMER_API int64_t kapro_compress_memory(uint32_t options_mask,
                                         int32_t bits_per_pixel,
                                         int32_t pixels_per_block,
                                         int32_t pixels_per_scanline,
                                         const uint8_t *in, int64_t in_pixels,
                                         uint8_t *out, int64_t out_bytes);

/*
 * kapro_compress_bound - the most bytes kapro_compress_memory can write for
 * these arguments (header included), or KAPRO_INVALID_PARAMETER when it
 * would refuse them (or the bound passes 2^63).
 *
 * Every scanline is coded as ceil(pixels_per_scanline / J) blocks, the stream
 * ends with the reference interval (of at most 128 blocks) that holds the
 * last sample, and no block takes more bits than its option ID and J plain
 * values:
 *
 *   bound = 8 + ceil(B * (I + n * J) / 8)
 *     B = the blocks coded: ceil(pixels_per_scanline / J) for every whole
 *         scanline, and for a last partial scanline the blocks of the
 *         reference intervals that hold its samples
 *     n = bits_per_pixel (8 for byte planes), I = 3, 4 or 5 (n up to 8, 16,
 *     above), the samples counted as coded: in_pixels, times bits_per_pixel
 *     / 8 for byte planes.
 *
 * That is n/8 bytes per sample plus I bits per block, and for scanlines much
 * shorter than J a whole block per scanline.
 */
DALMER_API int64_t kapro_compress_bound(uint32_t options_mask,
                                        int32_t bits_per_pixel,
                                        int32_t pixels_per_block,
                                        int32_t pixels_per_scanline,
                                        int64_t in_pixels);

/*
 * KAPRO_COMPRESS_BOUND - a looser bound as a constant expression, never below
 * kapro_compress_bound for valid arguments (which it evaluates more than
 * once).  It counts B as coded / J + coded / pixels_per_scanline + 131 and I
 * as 5.
 */
#define KAPRO_CODED_WIDTH_(bits) ((bits) >= 32 ? 8 : (bits))
#define KAPRO_CODED_SAMPLES_(bits, pixels) \
  ((bits) >= 32 ? (int64_t)(pixels) * ((bits) / 8) : (int64_t)(pixels))
#define KAPRO_COMPRESS_BOUND(bits_per_pixel, pixels_per_block, pixels_per_scanline, pixels) \
  (9 + (KAPRO_CODED_SAMPLES_(bits_per_pixel, pixels) / (pixels_per_block) +                 \
        KAPRO_CODED_SAMPLES_(bits_per_pixel, pixels) / (pixels_per_scanline) + 131) *       \
           (5 + (int64_t)KAPRO_CODED_WIDTH_(bits_per_pixel) * (pixels_per_block)) / 8)

#ifdef __cplusplus
}
#endif

#endif /* DALMER_H */
