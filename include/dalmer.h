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

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DALMER_API __attribute__((visibility("default")))
#else
#define DALMER_API
#endif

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
 *   bits_per_pixel       sample width, 1 to 32.  32 and 64 select the byte-plane
 *                        path: the stream holds 8-bit planes, plane j carrying
 *                        byte j of every sample.  This choice is made from the
 *                        argument even when a header follows.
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

#ifdef __cplusplus
}
#endif

#endif /* DALMER_H */
