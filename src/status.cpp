// status.cpp - status codes, their texts, and the message each one answers.
#include "status.h"

#include <dalmer.h>

#include "messages.h"

namespace dalmer {
namespace {

struct status_entry {
  int status;
  const char* text;     // dalmer_status_text
  const char* message;  // the compatibility interface's message, if any
};

// Both lookups scan from the top and take the first match, so a code or message must not appear
// twice. A new status needs a row here, or status_text reports it as unknown.
const status_entry kStatuses[] = {
    {DALMER_OK, "no error", nullptr},
    {DALMER_ERROR_INVALID_ARGUMENT, "invalid argument", nullptr},
    {DALMER_ERROR_OUT_OF_MEMORY, "out of memory", msg::out_of_memory},
    {DALMER_ERROR_OUTPUT_TOO_SMALL, "output buffer too small for the samples", nullptr},
    {DALMER_ERROR_HEADER_TRUNCATED, "stream header truncated", msg::header_premature_end},
    {DALMER_ERROR_HEADER_FORMAT, "stream header format error", msg::header_format},
    {DALMER_ERROR_HEADER_SIZE_FORMAT, "unknown size field format in the stream header",
     msg::header_size_format},
    {DALMER_ERROR_HEADER_MODE, "unsupported coding mode in the stream header", msg::header_mode},
    {DALMER_ERROR_HEADER_WIDTH, "unsupported sample width in the stream header", msg::header_width},
    {DALMER_ERROR_BITS_PER_PIXEL, "bits per pixel must be from 1 to 32, or 64",
     msg::bad_bits_per_pixel},
    {DALMER_ERROR_PIXELS_PER_BLOCK, "pixels per block must be even and from 2 to 64",
     msg::bad_pixels_per_block},
    {DALMER_ERROR_PIXELS_PER_SCANLINE, "pixels per scanline out of range",
     msg::bad_pixels_per_scanline},
    {DALMER_ERROR_RUN_PAST_SCANLINE, "zero-block run past the end of the scanline",
     msg::run_past_scanline},
    {DALMER_ERROR_READ_PAST_END, "coded data read past its end", msg::read_past_end},
    {DALMER_ERROR_STREAM_TOO_SHORT, "stream ends before its sample count", nullptr},
    {DALMER_ERROR_PLANE_COUNT_UNKNOWN, "byte-plane stream without an exact sample count", nullptr},
    {DALMER_ERROR_SAMPLE_TOO_LARGE, "sample has bits set above the sample width", nullptr},
    {DALMER_ERROR_SAMPLE_COUNT, "samples given differ from the count stated", nullptr},
    {DALMER_NEED_INPUT, "more input needed", nullptr},
    {DALMER_NEED_OUTPUT, "more output room needed", nullptr},
};

}  // namespace

// The result is never null and points to a string literal, so it stays valid and must not be
// freed.
const char* status_text(int status) {
  for (const status_entry& e : kStatuses)
    if (e.status == status) return e.text;
  return "unknown status code";
}

int status_of_message(const char* text) {
  // Compares addresses, not characters: the messages are inline constexpr arrays with one address
  // in the whole program, and a copy of a text would not match. The null test matters because the
  // DALMER_OK row comes first with a null message; without it, a null text would come back as
  // success.
  for (const status_entry& e : kStatuses)
    if (e.message != nullptr && e.message == text) return e.status;
  // An unmatched text still yields an error code, so an announced error cannot turn into
  // DALMER_OK.
  return DALMER_ERROR_INVALID_ARGUMENT;
}

}  // namespace dalmer
