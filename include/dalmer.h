/*
 * dalmer.h - public interface of libDalmer
 *
 * libDalmer decodes Rice-coded sample data: the adaptive entropy coder of
 * CCSDS 121.0-B (blocks of J samples, each opened by an option ID that picks
 * zero-block, second-extension, fundamental-sequence, split-sample or
 * no-compression coding, optionally after unit-delay prediction).
 *
 * Two interfaces over one decoder:
 *   - the host interface (dalmer_*, below the compatibility section): a
 *     caller-owned context, capacities in bytes, status codes and texts,
 *     nothing printed, no process-wide state, safe on many threads at once;
 *   - the compatibility interface (kapro_*), which keeps the behaviour stored
 *     files and older callers rely on: process-wide state, exported
 *     variables, messages on standard output.
 *
 * Thread rules, function by function:
 *   kapro_uncompress_memory     one call at a time per process (it works on
 *                               process-wide state, prints, and keeps the
 *                               byte-plane scratch array); read the exported
 *                               variables between calls, never during one.
 *   kapro_check_params          any thread, any time (pure).
 *   kapro_compress_memory,
 *   kapro_compress_bound        any thread, any time (no global state).
 *   dalmer_decode               any thread; one call at a time per context.
 *                               Calls on different contexts run at the same
 *                               time without any locking.
 *   dalmer_decoder_new, _free,
 *   _init, _size                any thread; a context is freed by one
 *                               thread when no call is using it.
 *   dalmer_get_stream_info,
 *   dalmer_decode_params_init,
 *   dalmer_status_text,
 *   dalmer_encode,
 *   dalmer_encode_bound         any thread, any time (pure or reentrant).
 *   dalmer_stream_decode,
 *   dalmer_stream_encode and
 *   their _new, _free, _reset,
 *   dalmer_stream_decoder_result
 *                               any thread; one call at a time per stream
 *                               decoder or encoder, which may move from
 *                               thread to thread between calls.
 * The compatibility decoder and the host interface share no state: a
 * dalmer_decode call may run while kapro_uncompress_memory runs elsewhere.
 *
 * Messages (compatibility interface only): every error is announced as a
 * fixed line on standard output and makes the call return -4 (see the
 * README for the full list of texts).
 */
#ifndef DALMER_H
#define DALMER_H

#include <stddef.h>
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

/* ==== host interface ====================================================
 *
 * Decoding as a host library needs it: every call works on a context the
 * caller owns, output capacities are in bytes and never exceeded, errors are
 * status codes (with constant texts), nothing is printed and nothing
 * process-wide is touched.  The same decoding as kapro_uncompress_memory:
 * the same samples, the same end-of-input rule, the same errors in the coded
 * data.  A typical host:
 *
 *   dalmer_stream_info info;
 *   if (dalmer_get_stream_info(in, in_size, &info) == DALMER_OK &&
 *       info.output_bytes >= 0)
 *     out = malloc(info.output_bytes);          // what a full decode writes
 *   dalmer_decoder *d = dalmer_decoder_new();    // one per thread
 *   dalmer_decode_params p;
 *   dalmer_decode_params_init(&p);               // the header decides
 *   dalmer_decode_result r;
 *   int status = dalmer_decode(d, &p, in, in_size, out, info.output_bytes, &r);
 *   if (status != DALMER_OK) fprintf(stderr, "%s\n", dalmer_status_text(status));
 */

/* Status codes of the host interface (the encoder's too).  DALMER_OK is 0,
 * every error a distinct positive value, and the two negative values are
 * the streaming calls' "call again".  When a call finds several errors it
 * reports the first in the stream. */
typedef enum dalmer_status {
  DALMER_OK = 0,
  DALMER_ERROR_INVALID_ARGUMENT = 1,  /* a NULL pointer, an unknown flag or
                                         order, a count below -1 */
  DALMER_ERROR_OUT_OF_MEMORY = 2,     /* for hosts and wrappers whose own
                                         allocation failed: no dalmer_ call
                                         allocates but dalmer_decoder_new,
                                         which returns NULL */
  DALMER_ERROR_OUTPUT_TOO_SMALL = 3,  /* the samples asked for (or held by the
                                         stream) do not fit the capacity */
  /* The stream header. */
  DALMER_ERROR_HEADER_TRUNCATED = 10,   /* the input ends inside the header */
  DALMER_ERROR_HEADER_FORMAT = 11,      /* the first word has no form bits */
  DALMER_ERROR_HEADER_SIZE_FORMAT = 12, /* a size byte from 1 to 63 */
  DALMER_ERROR_HEADER_MODE = 13,        /* a mode other than 0 and 1 */
  DALMER_ERROR_HEADER_WIDTH = 14,       /* a width above 32, or above 8 for
                                           byte planes */
  /* Parameters of a raw stream. */
  DALMER_ERROR_BITS_PER_PIXEL = 20,     /* not 1 to 32, nor 64 */
  DALMER_ERROR_PIXELS_PER_BLOCK = 21,   /* odd, below 2 or above 64 */
  DALMER_ERROR_PIXELS_PER_SCANLINE = 22,/* below 1 (encoder: also above
                                           16384 with a header) */
  /* The coded data. */
  DALMER_ERROR_RUN_PAST_SCANLINE = 30,  /* a zero-block run past the scanline */
  DALMER_ERROR_READ_PAST_END = 31,      /* a codeword or plain bits past the
                                           end of the coded data */
  DALMER_ERROR_STREAM_TOO_SHORT = 32,   /* the input ended before the sample
                                           count (declared or given) */
  DALMER_ERROR_PLANE_COUNT_UNKNOWN = 33,/* byte planes without an exact count */
  /* The encoder. */
  DALMER_ERROR_SAMPLE_TOO_LARGE = 40,   /* a sample has bits above the width */
  DALMER_ERROR_SAMPLE_COUNT = 41,       /* stream encoder: more or fewer samples
                                           than the count stated */
  /* Not errors: a stream decoder or encoder asks to be called again
   * (dalmer_stream_decode, dalmer_stream_encode). */
  DALMER_NEED_INPUT = -1,               /* give it more input (or the end) */
  DALMER_NEED_OUTPUT = -2               /* give it more output room */
} dalmer_status;

/* dalmer_status_text - a constant text for a status code (static storage;
 * do not free it), and one for codes this library does not know.  Never
 * NULL. */
DALMER_API const char *dalmer_status_text(int status);

/* Flags of dalmer_decode_params and dalmer_encode_params. */
#define DALMER_RAW               0x01u /* no stream header: the parameters
                                          below describe the stream */
#define DALMER_PREDICTIVE        0x02u /* raw streams: unit-delay prediction */
#define DALMER_MSB_FIRST         0x04u /* raw streams: the stream's byte order
                                          is most significant byte first
                                          (encoder: the header's order bit) */
#define DALMER_STOP_AFTER_PREFIX 0x08u /* decoder: stop once the prefix is
                                          written instead of checking the rest
                                          of the stream */
#define DALMER_PLANES_IN_STREAM_ORDER 0x10u /* stream decoder and encoder
                                          only: 32- and 64-bit samples as their
                                          byte planes, one plane after another
                                          (see "streaming" below) */

/* Byte orders of output (decoder) and input (encoder) samples. */
#define DALMER_ORDER_STREAM    0 /* as the stream says: the header's byte-order
                                    bit, or DALMER_MSB_FIRST for raw streams */
#define DALMER_ORDER_MSB_FIRST 1
#define DALMER_ORDER_LSB_FIRST 2
#define DALMER_ORDER_NATIVE    3 /* the host's own order */

/* ---- stream header query ---- */

#define DALMER_FORM_SHORT    1 /* 2-byte parameter field */
#define DALMER_FORM_LONG     2 /* 4-byte field, widths up to 16 */
#define DALMER_FORM_EXTENDED 3 /* 4-byte field, widths up to 64 */

typedef struct dalmer_stream_info {
  int32_t header_form;         /* DALMER_FORM_*, 0 when the first word has none */
  int32_t header_bytes;        /* 3, 5, 6 or 8: where the coded data starts */
  int32_t bits_per_pixel;      /* the coded width (8 for byte planes) */
  int32_t pixels_per_block;    /* J */
  int32_t pixels_per_scanline;
  int32_t mode;                /* 0 entropy coding only, 1 predictive */
  int32_t msb_first;           /* the byte-order bit */
  int32_t planes;              /* 0 plain samples; 4 or 8: 32- or 64-bit samples
                                  coded as byte planes (this library's plane mark) */
  int32_t sample_bytes;        /* bytes of one output sample: 1, 2 or 4 (4 or
                                  8 for byte planes) */
  int32_t reserved;            /* 0 */
  int64_t coded_samples;       /* samples the size field declares (8-bit plane
                                  samples for byte planes), -1 when none */
  int64_t samples;             /* output samples declared, -1 when unknown (no
                                  count, or a plane count that is not a
                                  multiple of the planes) */
  int64_t output_bytes;        /* samples * sample_bytes: what a full decode
                                  with default parameters writes; -1 unknown */
} dalmer_stream_info;

/*
 * dalmer_get_stream_info - read the stream header at in (in_size bytes) and
 * describe the stream, without decoding anything.  Pure: it reads nothing
 * past in + in_size, keeps no state and gives the same answer every time.
 *
 * Returns DALMER_OK, or the first header error: DALMER_ERROR_HEADER_TRUNCATED,
 * _HEADER_FORMAT, _HEADER_SIZE_FORMAT, _HEADER_MODE, _HEADER_WIDTH (above 32),
 * or DALMER_ERROR_INVALID_ARGUMENT (info NULL, or in NULL with in_size > 0).
 * On an error, info holds the fields read whole before it: the parameter
 * field's (form, width, block size, scanline, mode, byte order, planes and
 * sample bytes) unless the input ends inside it or it has no form, and the
 * size field's (header_bytes and the counts) only after a mode or width
 * error; the others are 0, and -1 for the three counts.
 */
DALMER_API int dalmer_get_stream_info(const void *in, size_t in_size, dalmer_stream_info *info);

/* ---- decoding ---- */

/* A decoding context: the engine's working storage (about 45 KB, never on
 * the stack, so that host threads with small stacks can decode).  Create one
 * per thread, or keep a pool; a context holds nothing between calls. */
typedef struct dalmer_decoder dalmer_decoder;

/* dalmer_decoder_new - allocate a context (malloc); NULL when that fails. */
DALMER_API dalmer_decoder *dalmer_decoder_new(void);
/* dalmer_decoder_free - release a context of dalmer_decoder_new.  NULL, and
 * a context placed with dalmer_decoder_init, are left alone. */
DALMER_API void dalmer_decoder_free(dalmer_decoder *decoder);
/* For hosts that must not allocate: dalmer_decoder_size() bytes of the
 * caller's memory, of any alignment (the context aligns itself inside
 * them), become a context.  dalmer_decoder_init returns it, or NULL when
 * memory is NULL or size too small.  The memory stays the caller's. */
DALMER_API size_t dalmer_decoder_size(void);
DALMER_API dalmer_decoder *dalmer_decoder_init(void *memory, size_t size);

typedef struct dalmer_decode_params {
  uint32_t flags;              /* DALMER_RAW, DALMER_PREDICTIVE, DALMER_MSB_FIRST
                                  (these two describe raw streams; a header
                                  replaces them), DALMER_STOP_AFTER_PREFIX */
  int32_t bits_per_pixel;      /* raw: the width, 1 to 31, or 32 and 64 for byte
                                  planes.  With a header: 0 = as the header says
                                  (byte planes when it carries the plane mark),
                                  32 or 64 = byte planes whatever the mark */
  int32_t pixels_per_block;    /* raw: J (even, 2 to 64); ignored with a header */
  int32_t pixels_per_scanline; /* raw: the scanline (1 or more); ignored with a
                                  header */
  int32_t output_order;        /* DALMER_ORDER_* of the output samples */
  int64_t sample_count;        /* the stream's exact sample count; -1: the
                                  header's declared count, or unknown */
  int64_t prefix;              /* write only the first `prefix` samples;
                                  -1: all of them */
} dalmer_decode_params;

/* dalmer_decode_params_init - the defaults: no flags, bits_per_pixel,
 * pixels_per_block and pixels_per_scanline 0, DALMER_ORDER_STREAM,
 * sample_count and prefix -1 (a stream with a header, decoded as it says). */
DALMER_API void dalmer_decode_params_init(dalmer_decode_params *params);

typedef struct dalmer_decode_result {
  size_t bytes_read;           /* input bytes decoded: the header and the coded
                                  reference intervals (rounded up to a byte) */
  size_t bytes_written;        /* output bytes written */
  int64_t samples_written;     /* whole output samples written */
  int64_t error_bit;           /* bit offset in `in` where the error was found,
                                  -1 for none (see below) */
  int32_t pixels_per_reference;/* as the compatibility interface's exported */
  int32_t blocks_per_reference;/* variables of the same names, for this call
                                  (0, 128, 0, 0 when it ends before decoding) */
  int32_t pixels_to_process;
  int32_t output_buffer_full;  /* the sample limit (the samples asked for)
                                  used up exactly at the end of a reference
                                  interval, more coded data following */
} dalmer_decode_result;

/*
 * dalmer_decode - decode one stream (in, in_size bytes) into out.
 *
 *   decoder       a context, used by no other call at the same time.
 *   params        the stream's form and what to write; NULL = the defaults
 *                 of dalmer_decode_params_init.
 *   out           out_capacity bytes.  Nothing is ever written at or past
 *                 out + out_capacity, whatever the stream says.
 *   result        filled in on every return (may be NULL).
 *
 * Output samples are unsigned integers of 1 byte (widths up to 8), 2 (up to
 * 16) or 4 bytes (up to 32), in output_order; 32- and 64-bit samples coded as
 * byte planes are 4 or 8 bytes: with DALMER_ORDER_STREAM, plane j becomes
 * byte j of every sample (counted from its lowest address), and the stream's
 * byte-order bit says whether plane 0 is the most or the least significant
 * byte, which the other orders follow.
 *
 * Which samples: N, the exact count, is sample_count when it is 0 or more,
 * else the header's declared count (for byte planes its plane samples
 * divided by the planes), else unknown.  With a count, the first N samples
 * are written (prefix: the first min(prefix, N)); the filler after the last
 * sample of a stream is not.  Without one, every sample the stream holds
 * (prefix: at most the first `prefix`).  Byte planes need N: plane j of
 * sample s is coded sample j * N + s.
 *
 * The samples asked for (prefix, else N) must fit out_capacity, or the call
 * returns DALMER_ERROR_OUTPUT_TOO_SMALL before anything is decoded or
 * written.  Without a count and a prefix, the samples that fit are written
 * and DALMER_ERROR_OUTPUT_TOO_SMALL is returned when the stream holds more.
 *
 * The stream is decoded to its end, as kapro_uncompress_memory does, so that
 * an error after the last sample asked for is still found; with
 * DALMER_STOP_AFTER_PREFIX decoding stops at the reference interval that
 * completes the samples asked for (a prefix of a large stream costs only the
 * prefix; a byte-plane prefix decodes the earlier planes in full).
 *
 * Returns DALMER_OK or an error status:
 *   DALMER_ERROR_INVALID_ARGUMENT   decoder NULL, in NULL with in_size > 0,
 *                                   out NULL with out_capacity > 0, unknown
 *                                   flags or order, sample_count or prefix
 *                                   below -1 or sample_count above
 *                                   INT64_MAX / 8,
 *                                   bits_per_pixel other than 0, 32 and 64
 *                                   with a header
 *   DALMER_ERROR_HEADER_*           the header (as dalmer_get_stream_info;
 *                                   also a width above 8 for byte planes)
 *   DALMER_ERROR_BITS_PER_PIXEL, _PIXELS_PER_BLOCK, _PIXELS_PER_SCANLINE
 *                                   raw parameters the decoder refuses
 *   DALMER_ERROR_PLANE_COUNT_UNKNOWN byte planes without N
 *   DALMER_ERROR_OUTPUT_TOO_SMALL   above
 *   DALMER_ERROR_RUN_PAST_SCANLINE, DALMER_ERROR_READ_PAST_END
 *                                   an error in the coded data
 *   DALMER_ERROR_STREAM_TOO_SHORT   the input ended before the N samples (or
 *                                   before the prefix, when stopping after it)
 * After an error in the coded data, or a stream too short, out holds the
 * samples of the reference intervals decoded before it (bytes_written,
 * samples_written); after an output too small found while decoding, the
 * samples that fit; after any other error nothing was written.  For byte
 * planes the bytes written are those of the planes decoded: plane j of each
 * sample, so samples_written counts only samples whose every byte is there.
 *
 * error_bit: for a header error, the first bit of the field at fault (8 *
 * in_size for a missing byte); for an error in the coded data, the first
 * bit of the reference interval where it was found; for a stream too short,
 * the bit after the last reference interval; for an output too small found
 * while decoding, the first bit of the interval whose samples did not fit;
 * otherwise -1.
 */
DALMER_API int dalmer_decode(dalmer_decoder *decoder, const dalmer_decode_params *params,
                             const void *in, size_t in_size, void *out, size_t out_capacity,
                             dalmer_decode_result *result);

/* ---- encoding ---- */

typedef struct dalmer_encode_params {
  uint32_t flags;              /* DALMER_RAW (no header), DALMER_PREDICTIVE,
                                  DALMER_MSB_FIRST (the header's byte-order
                                  bit) */
  int32_t bits_per_pixel;      /* 1 to 31; 32 and 64: byte planes */
  int32_t pixels_per_block;    /* even, 2 to 64 */
  int32_t pixels_per_scanline; /* 1 to 16384 with a header, 1 or more raw */
  int32_t input_order;         /* DALMER_ORDER_* of the input samples;
                                  DALMER_ORDER_STREAM: as DALMER_MSB_FIRST says */
} dalmer_encode_params;

/*
 * dalmer_encode - compress sample_count samples into out (out_capacity
 * bytes; nothing is written at or past out + out_capacity) and store the
 * stream's length at *written.
 *
 * The samples are unsigned integers of 1, 2 or 4 bytes (widths up to 8, 16,
 * 31) or 4 and 8 bytes (byte planes), in input_order.  The stream is the
 * one kapro_compress_memory writes, with the header's byte-order bit from
 * DALMER_MSB_FIRST; byte planes are coded most significant byte first when
 * that bit is set, least significant first when not, whatever input_order
 * is, so that dalmer_decode gives the samples back in any output order.
 *
 * Returns DALMER_OK, DALMER_ERROR_INVALID_ARGUMENT (params or written NULL,
 * samples or out NULL with a non-zero size, unknown flags or order, a count
 * too large), DALMER_ERROR_BITS_PER_PIXEL, _PIXELS_PER_BLOCK,
 * _PIXELS_PER_SCANLINE, DALMER_ERROR_OUTPUT_TOO_SMALL (never when
 * out_capacity >= dalmer_encode_bound()) or DALMER_ERROR_SAMPLE_TOO_LARGE.
 * After an error *written is 0 and the contents of out are undefined.
 * Reentrant: no state, no allocation, a few hundred bytes of stack.
 */
DALMER_API int dalmer_encode(const dalmer_encode_params *params, const void *samples,
                             size_t sample_count, void *out, size_t out_capacity,
                             size_t *written);

/* dalmer_encode_bound - the most bytes dalmer_encode can write for these
 * parameters and sample_count (kapro_compress_bound); 0 when it would refuse
 * them. */
DALMER_API size_t dalmer_encode_bound(const dalmer_encode_params *params, size_t sample_count);

/* ==== streaming =========================================================
 *
 * Decoding and encoding in pieces: the input arrives in pieces of any size
 * (down to one byte), the output leaves in pieces of any size, through two
 * buffer descriptors that every call advances, and the memory a stream
 * takes does not grow with its length.  The results are the one-shot
 * calls' for the whole input, whatever the pieces: a stream decoder gives
 * the bytes, the status (error_bit included) and the result structure that
 * dalmer_decode gives for the input's bytes in one buffer and an output
 * buffer that holds everything; a stream encoder writes the bytes that
 * dalmer_encode writes.  A decoding loop over files:
 *
 *   dalmer_stream_decoder *d = dalmer_stream_decoder_new();  // the header decides
 *   unsigned char inbuf[65536], outbuf[65536];
 *   dalmer_in_buffer in = {inbuf, 0, 0};
 *   int status = DALMER_NEED_INPUT, end = 0;
 *   while (status < 0) {                       // DALMER_NEED_INPUT or _OUTPUT
 *     if (in.pos == in.size && !end) {
 *       in.size = fread(inbuf, 1, sizeof inbuf, f);
 *       in.pos = 0;
 *       end = in.size < sizeof inbuf;          // the end of the file
 *     }
 *     dalmer_out_buffer out = {outbuf, sizeof outbuf, 0};
 *     status = dalmer_stream_decode(d, &in, &out, end);
 *     fwrite(outbuf, 1, out.pos, g);
 *   }
 *   // status is DALMER_OK or the stream's error, as dalmer_decode's.
 *
 * Thread rules: one call at a time per stream decoder or encoder; calls on
 * different ones run at the same time without any locking.
 */

/* Input taken from src + pos up to src + size; each call advances pos. */
typedef struct dalmer_in_buffer {
  const void *src;
  size_t size;
  size_t pos;
} dalmer_in_buffer;

/* Output written at dst + pos up to dst + size; each call advances pos.
 * Nothing is ever written at or past dst + size. */
typedef struct dalmer_out_buffer {
  void *dst;
  size_t size;
  size_t pos;
} dalmer_out_buffer;

/* ---- stream decoder ---- */

typedef struct dalmer_stream_decoder dalmer_stream_decoder;

/* dalmer_stream_decoder_new - allocate a stream decoder (malloc; NULL when
 * that fails), ready for a stream with the default parameters, as after
 * dalmer_stream_decoder_reset(d, NULL).
 *
 * Memory: DALMER_STREAM_DECODER_BYTES, whatever the stream's length: its
 * coded bytes pass through a window of 512 KiB (pieces of the caller's are
 * read where they lie, and only what an interval still needs is kept).  A
 * corrupt stream can send runs of zero bits of any length as codewords;
 * when the window fills with one interval's bits, its runs of 16 zero bytes
 * or more are kept as their lengths instead.  The first stream that needs
 * this adds DALMER_STREAM_DECODER_RUN_BYTES (malloc, kept until the decoder
 * is freed); a decoder that cannot have them ends that stream with
 * DALMER_ERROR_OUT_OF_MEMORY.  Byte planes in the default order add the
 * planes held back (dalmer_stream_decode). */
#define DALMER_STREAM_DECODER_BYTES     (640u * 1024u) /* at most */
#define DALMER_STREAM_DECODER_RUN_BYTES (384u * 1024u) /* at most */
DALMER_API dalmer_stream_decoder *dalmer_stream_decoder_new(void);
/* dalmer_stream_decoder_free - release it and what it holds; NULL is left
 * alone. */
DALMER_API void dalmer_stream_decoder_free(dalmer_stream_decoder *decoder);

/*
 * dalmer_stream_decoder_reset - start a new stream, decoded as params say
 * (NULL: the defaults of dalmer_decode_params_init), whatever the decoder
 * was doing.  The parameters mean what they mean to dalmer_decode; the
 * capacity that dalmer_decode also takes has no counterpart: the output is
 * never too small, only full for now.  DALMER_PLANES_IN_STREAM_ORDER
 * chooses how byte planes leave (below).
 *
 * Returns DALMER_OK, or DALMER_ERROR_INVALID_ARGUMENT (decoder NULL, or
 * params that dalmer_decode refuses as invalid arguments); every call then
 * returns DALMER_ERROR_INVALID_ARGUMENT until a reset succeeds.  Errors in
 * the stream itself (its header, raw parameters, the coded data) are the
 * decoding calls' to report, as dalmer_decode's.
 */
DALMER_API int dalmer_stream_decoder_reset(dalmer_stream_decoder *decoder,
                                           const dalmer_decode_params *params);

/*
 * dalmer_stream_decode - go on decoding: take input from in, write output
 * to out.
 *
 *   end_of_input  non-zero when in holds the rest of the input: nothing
 *                 follows what is left in it.  The end of a stream that
 *                 carries no error is found only then (the format's
 *                 end-of-input rule looks at the last bytes); later calls
 *                 must give no further input and keep the flag set.
 *
 * Returns:
 *   DALMER_NEED_INPUT   every byte of in is taken and more is needed: call
 *                       again with more input, or with end_of_input set;
 *   DALMER_NEED_OUTPUT  out has no room for the decoded bytes that wait
 *                       (or for the next reference interval's, once the
 *                       call has written some): call again with room;
 *                       input not taken stays in in;
 *   DALMER_OK           the stream is decoded and all of its output given;
 *   an error status     the stream's error, exactly as dalmer_decode finds
 *                       it, once the bytes dalmer_decode writes before it
 *                       are all given (DALMER_NEED_OUTPUT until then);
 *   DALMER_ERROR_INVALID_ARGUMENT
 *                       also for a call of its own that is wrong (decoder,
 *                       in or out NULL, src or dst NULL with a size, pos
 *                       past size, input after the end): nothing is taken
 *                       or written, and the stream goes on as before.
 * Once it has returned DALMER_OK or an error, every call returns the same
 * and takes nothing.  The decoder takes input as its window allows; with an
 * error or DALMER_STOP_AFTER_PREFIX it can finish before the end of the
 * input, having taken bytes after those it decoded (result's bytes_read).
 *
 * The output: the bytes dalmer_decode writes, in order: out[0] to
 * out[bytes_written - 1] for plain samples.  Byte planes (32- and 64-bit
 * samples; the count N is needed, as for dalmer_decode):
 *   - by default, samples as dalmer_decode writes them, whole ones only: a
 *     sample leaves once its last plane is decoded, so the decoder holds
 *     planes 0 to P - 2 of the samples asked for, (P - 1) * min(prefix, N)
 *     bytes, allocated once the header is read (DALMER_ERROR_OUT_OF_MEMORY
 *     if that fails); what leaves is samples_written samples, and the bytes
 *     that dalmer_decode places of samples whose last plane never came do
 *     not;
 *   - with DALMER_PLANES_IN_STREAM_ORDER, the plane bytes as they are
 *     decoded, nothing held: plane 0 of samples 0 to min(prefix, N) - 1,
 *     then plane 1, and so on, bytes_written in all.  Plane j is what
 *     dalmer_decode with DALMER_ORDER_STREAM puts at byte j of each sample
 *     (with the stream's byte-order bit set, plane 0 is the most
 *     significant byte); output_order is not used.
 */
DALMER_API int dalmer_stream_decode(dalmer_stream_decoder *decoder, dalmer_in_buffer *in,
                                    dalmer_out_buffer *out, int end_of_input);

/*
 * dalmer_stream_decoder_result - the result structure of the stream (may
 * not be NULL): once the decoder has finished, the one dalmer_decode fills
 * in; before, the figures so far (bytes_read counting the input taken).
 * Returns the status the last dalmer_stream_decode call returned
 * (DALMER_NEED_INPUT before the first), or DALMER_ERROR_INVALID_ARGUMENT
 * for a NULL argument.
 */
DALMER_API int dalmer_stream_decoder_result(const dalmer_stream_decoder *decoder,
                                            dalmer_decode_result *result);

/* ---- stream encoder ---- */

typedef struct dalmer_stream_encoder dalmer_stream_encoder;

/* dalmer_stream_encoder_new - allocate a stream encoder (malloc; NULL when
 * that fails); it encodes nothing until dalmer_stream_encoder_reset has set
 * its parameters.  Memory: DALMER_STREAM_ENCODER_BYTES, whatever the
 * stream (one reference interval of samples and of coded bytes), and for
 * byte planes in the default order the planes held back (below). */
#define DALMER_STREAM_ENCODER_BYTES (64u * 1024u) /* at most */
DALMER_API dalmer_stream_encoder *dalmer_stream_encoder_new(void);
/* dalmer_stream_encoder_free - release it and what it holds; NULL is left
 * alone. */
DALMER_API void dalmer_stream_encoder_free(dalmer_stream_encoder *encoder);

/*
 * dalmer_stream_encoder_reset - start a new stream of sample_count samples
 * (-1: a count not known in advance) coded as params say, whatever the
 * encoder was doing.
 *
 * The stream is the one dalmer_encode writes for the same parameters and
 * samples; with a count of -1 its header's size field is the single byte 0
 * (no count declared) and the rest is the same.  Raw streams have no
 * header, so the count changes nothing in them.
 *
 * Byte planes (bits_per_pixel 32 and 64) are coded one plane after another,
 * plane 1 only after plane 0 of every sample.  By default the samples come
 * whole, as dalmer_encode takes them: the encoder then needs the count,
 * codes plane 0 as the samples arrive and holds their other bytes, (P - 1)
 * * sample_count bytes allocated here.  With DALMER_PLANES_IN_STREAM_ORDER
 * the input is the planes themselves, plane 0 of every sample, then plane
 * 1, and so on (P bytes a sample in all): plane 0 is the most significant
 * byte of each sample when DALMER_MSB_FIRST is set, the least significant
 * when not, as dalmer_encode codes them; input_order is not used, nothing
 * is held, and the count may be -1.
 *
 * Returns DALMER_OK, or: DALMER_ERROR_INVALID_ARGUMENT (encoder or params
 * NULL, unknown flags or order, a count below -1 or too large),
 * DALMER_ERROR_BITS_PER_PIXEL, _PIXELS_PER_BLOCK, _PIXELS_PER_SCANLINE (as
 * dalmer_encode), DALMER_ERROR_PLANE_COUNT_UNKNOWN (whole byte-plane
 * samples with a count of -1) or DALMER_ERROR_OUT_OF_MEMORY; the encoder
 * then encodes nothing until a reset succeeds.
 */
DALMER_API int dalmer_stream_encoder_reset(dalmer_stream_encoder *encoder,
                                           const dalmer_encode_params *params,
                                           int64_t sample_count);

/*
 * dalmer_stream_encode - go on encoding: take sample bytes from in (a piece
 * may end inside a sample), write the stream to out.
 *
 *   end_of_input  non-zero when in holds the last of the samples; later
 *                 calls must give no further input and keep the flag set.
 *
 * Returns DALMER_NEED_INPUT (every byte of in taken: give more, or the
 * end), DALMER_NEED_OUTPUT (out is full and coded bytes wait), DALMER_OK
 * (the stream is written out whole), or an error, which finishes the
 * stream (what was written of it is no valid stream):
 *   DALMER_ERROR_SAMPLE_TOO_LARGE  a sample has bits set above the width
 *                                  (found when its reference interval is
 *                                  coded)
 *   DALMER_ERROR_SAMPLE_COUNT      more samples than the count stated, or
 *                                  fewer by the end
 *   DALMER_ERROR_INVALID_ARGUMENT  the input ends inside a sample; also a
 *                                  call of its own that is wrong (encoder,
 *                                  in or out NULL, src or dst NULL with a
 *                                  size, pos past size, input after the
 *                                  end), which takes and writes nothing and
 *                                  leaves the stream as it was; and every
 *                                  call when no reset succeeded.
 * Once it has returned DALMER_OK or an error, every call returns the same.
 */
DALMER_API int dalmer_stream_encode(dalmer_stream_encoder *encoder, dalmer_in_buffer *in,
                                    dalmer_out_buffer *out, int end_of_input);

#ifdef __cplusplus
}
#endif

#endif /* DALMER_H */
