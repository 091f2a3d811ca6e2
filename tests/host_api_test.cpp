// host_api_test.cpp - the host interface: status codes and texts, contexts,
// the header query, capacities in bytes, byte orders, exact byte planes,
// the early stop, and every refusal with its code and its bit.  The
// differential tests hold dalmer_decode to the reference model on random
// streams; these pin the rules on streams one can read.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/decode_call.h"
#include "support/host_params.h"
#include "support/stream_builder.h"

using namespace dalmer_test;
using dalmer_host::native_msb_first;

namespace {

// Everything one dalmer_decode call leaves behind that a test can look at. host_decode fills it;
// head and untouched_from then split `out` into the part that must hold samples and the part that
// must still be canary.
struct HostDecoded {
  int status = 0;
  dalmer_decode_result r{};
  std::vector<uint8_t> out;  // the whole buffer, canary where untouched
  std::string printed;
};

// Starts from the library's defaults and overrides four fields. The zeros suit a stream with a
// header, which states its own geometry; a DALMER_RAW stream has none, so its tests pass width,
// block and scanline here. Tests set sample_count, prefix and output_order on the returned copy.
dalmer_decode_params params(uint32_t flags = 0, int32_t bits = 0, int32_t block = 0, int32_t scanline = 0) {
  dalmer_decode_params p;
  dalmer_decode_params_init(&p);
  p.flags = flags;
  p.bits_per_pixel = bits;
  p.pixels_per_block = block;
  p.pixels_per_scanline = scanline;
  return p;
}

// Runs one decode into a buffer of exactly `capacity` bytes filled with canaries, capturing stdout
// around the call alone so that `printed` holds what the library printed and nothing of the test's
// own output.
HostDecoded host_decode(const dalmer_decode_params& p, const std::vector<uint8_t>& in, size_t capacity) {
  // One context serves all calls and is not freed. A decode thus often runs on a context that has
  // just failed or decoded another geometry, so state carried over from one call to the next would
  // show up in these tests.
  static dalmer_decoder* decoder = dalmer_decoder_new();
  HostDecoded d;
  d.out.assign(capacity, kCanary);
  testing::internal::CaptureStdout();
  d.status = dalmer_decode(decoder, &p, in.data(), in.size(), d.out.data(), capacity, &d.r);
  d.printed = testing::internal::GetCapturedStdout();
  return d;
}

// The first n bytes of the buffer. n must not exceed the capacity given to host_decode, since the
// iterators are not checked.
std::vector<uint8_t> head(const HostDecoded& d, size_t n) {
  return std::vector<uint8_t>(d.out.begin(), d.out.begin() + long(n));
}
// True when each byte from `from` to the end still holds the canary, and also when `from` is at or
// past the end. A written byte that happens to equal the canary goes unnoticed.
bool untouched_from(const HostDecoded& d, size_t from) {
  for (size_t i = from; i < d.out.size(); ++i)
    if (d.out[i] != kCanary) return false;
  return true;
}

// Plain blocks of `width`-bit samples 1, 2, 3, ... (J samples a block).
StreamBuilder plain_blocks(int width, int J, int blocks) {
  // J is both the block length and the stride of the sample values: sample i of block b is b * J +
  // i + 1, so with J = 8 the second block starts at 9. The mask wraps values that outgrow the
  // width, at 7 bits 128 becomes 0. The shift needs a width below 64.
  StreamBuilder s(width, J);
  for (int b = 0; b < blocks; ++b) {
    s.uncompressed();
    for (int i = 0; i < J; ++i) s.sample(uint64_t(b * J + i + 1) & ((uint64_t(1) << width) - 1));
  }
  return s;
}

// The size field declaring `count` samples in four bytes.
std::vector<uint8_t> count_field(uint32_t count) {
  // The shift binds tighter than the `|`, so 0x40 joins only the top byte. Counts must stay below
  // 2^30, or their high bits would run into that mark. Example: 1000 is 0x3E8 and gives 40 00 03
  // E8.
  return {uint8_t(0x40 | count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
}

// A header (msb first, mode 0; the long form up to 16 bits, else the
// extended) with a four-byte count.
std::vector<uint8_t> header_with_count(int width, int block, int scanline, uint32_t count) {
  // Both header forms are four bytes plus a size byte. Swapping that byte for the four-byte count
  // makes eight bytes either way, which the error position in StreamShorterThanItsCount relies on.
  std::vector<uint8_t> h = width <= 16 ? long_header(true, 0, width, block, scanline)
                                       : extended_header(true, 0, width, block, scanline);
  h.pop_back();  // the size byte 0
  return concat(h, count_field(count));
}

// Sets the fields one by one because `p` starts out indeterminate; a field added to the struct
// needs a line here. With the default order the samples are read in the byte order that the MSB
// flag in `flags` states.
dalmer_encode_params encode_params(uint32_t flags, int32_t bits, int32_t block, int32_t scanline,
                                   int32_t order = DALMER_ORDER_STREAM) {
  dalmer_encode_params p;
  p.flags = flags;
  p.bits_per_pixel = bits;
  p.pixels_per_block = block;
  p.pixels_per_scanline = scanline;
  p.input_order = order;
  return p;
}

// Encodes `count` samples (not bytes) into a buffer of the size dalmer_encode_bound promises to be
// enough, then cuts it to the length written. A failing call is reported by the EXPECT, and the
// caller still gets a vector back.
std::vector<uint8_t> encode(const dalmer_encode_params& p, const std::vector<uint8_t>& samples, size_t count) {
  std::vector<uint8_t> out(dalmer_encode_bound(&p, count));
  size_t written = 0;
  EXPECT_EQ(dalmer_encode(&p, samples.data(), count, out.data(), out.size(), &written), DALMER_OK);
  out.resize(written);
  return out;
}

}  // namespace

TEST(HostApi, EveryStatusHasItsOwnConstantText) {
  const int codes[] = {DALMER_OK,
                       DALMER_ERROR_INVALID_ARGUMENT,
                       DALMER_ERROR_OUT_OF_MEMORY,
                       DALMER_ERROR_OUTPUT_TOO_SMALL,
                       DALMER_ERROR_HEADER_TRUNCATED,
                       DALMER_ERROR_HEADER_FORMAT,
                       DALMER_ERROR_HEADER_SIZE_FORMAT,
                       DALMER_ERROR_HEADER_MODE,
                       DALMER_ERROR_HEADER_WIDTH,
                       DALMER_ERROR_BITS_PER_PIXEL,
                       DALMER_ERROR_PIXELS_PER_BLOCK,
                       DALMER_ERROR_PIXELS_PER_SCANLINE,
                       DALMER_ERROR_RUN_PAST_SCANLINE,
                       DALMER_ERROR_READ_PAST_END,
                       DALMER_ERROR_STREAM_TOO_SHORT,
                       DALMER_ERROR_PLANE_COUNT_UNKNOWN,
                       DALMER_ERROR_SAMPLE_TOO_LARGE,
                       DALMER_ERROR_SAMPLE_COUNT,
                       DALMER_NEED_INPUT,
                       DALMER_NEED_OUTPUT};
  // Equal texts collapse in the set, so its size matches the number of codes just when no two
  // codes share a text. A new status code has to be added to the list above to be covered.
  std::set<std::string> texts;
  for (int code : codes) {
    const char* t = dalmer_status_text(code);
    ASSERT_NE(t, nullptr);
    // Both sides are char pointers, so this compares addresses and not characters.
    EXPECT_EQ(t, dalmer_status_text(code)) << code;  // the same constant every time
    texts.insert(t);
  }
  // Codes outside the list, negative or large, must all give one fallback text, and that text must
  // differ from each known one, so a caller can't mistake an unknown code for a real status.
  const std::string unknown = dalmer_status_text(-3);
  EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]);
  EXPECT_EQ(texts.count(unknown), 0u);
  EXPECT_EQ(unknown, dalmer_status_text(99));
  EXPECT_EQ(unknown, dalmer_status_text(2147483647));
}

// In the expected values -1 means that the header doesn't tell, while 0 is a real count of no
// samples. Byte planes divide the coded count: 12 coded samples in 4 planes are 3 samples of 4
// bytes, 12 bytes of output. 17 coded samples in 8 planes don't divide evenly, so samples and
// output bytes are both -1.
TEST(HostApi, HeaderQueryDescribesEveryForm) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    dalmer_stream_info want;
  };
  // form, header bytes, width, J, scanline, mode, msb, planes, sample bytes, 0,
  // coded samples, samples, output bytes.
  const Case cases[] = {
      {"short form, no count", {0xD8, 0xDC, 0x00}, {1, 3, 12, 16, 256, 1, 1, 0, 2, 0, -1, -1, -1}},
      {"long form, four-byte count", {0x66, 0xCE, 0x1F, 0x38, 0x40, 0x00, 0x03, 0xE8},
       {2, 8, 12, 16, 1000, 1, 1, 0, 2, 0, 1000, 1000, 2000}},
      {"extended form, 24 bits, 2 scanlines by the size table", {0x30, 0xB9, 0xC7, 0xFF, 0x81},
       {3, 5, 24, 16, 2048, 0, 1, 0, 4, 0, 4096, 4096, 16384}},
      {"size byte 0xF9 declares no samples", {0x80, 0x00, 0xF9}, {1, 3, 7, 8, 8, 0, 0, 0, 1, 0, 0, 0, 0}},
      // Width 8 with the plane mark in the unread bits: 1 for 32-bit samples.
      {"short form with the 32-bit plane mark", {0x82, 0xC5, 0x40, 0x00, 0x00, 0x0C},
       {1, 6, 8, 16, 32, 0, 0, 4, 4, 0, 12, 3, 12}},
      {"long form with the 64-bit plane mark", concat({0x61, 0xC2, 0x00, 0x0A}, count_field(16)),
       {2, 8, 8, 4, 2, 0, 1, 8, 8, 0, 16, 2, 16}},
      {"a plane count that is no multiple of the planes", concat({0x61, 0xC2, 0x00, 0x0A}, count_field(17)),
       {2, 8, 8, 4, 2, 0, 1, 8, 8, 0, 17, -1, -1}},
      {"the mark means nothing at other widths", {0x86, 0xC1, 0x00}, {1, 3, 10, 16, 16, 0, 0, 0, 2, 0, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = concat(c.header, {0xFF, 0xFF});  // coded bytes follow
    dalmer_stream_info info, again;
    ASSERT_EQ(dalmer_get_stream_info(stream.data(), stream.size(), &info), DALMER_OK);
    ASSERT_EQ(dalmer_get_stream_info(stream.data(), stream.size(), &again), DALMER_OK);
    // Compares the raw bytes of two structs that were uninitialised before the query, padding
    // included. It holds reliably only if the query sets the whole struct, so a field it left
    // alone could show up here as a difference.
    EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);
    const dalmer_stream_info& w = c.want;
    // The fields are compared singly, although the structs were compared whole just above, so that
    // a failure names the field that is off.
    EXPECT_EQ(info.header_form, w.header_form);
    EXPECT_EQ(info.header_bytes, w.header_bytes);
    EXPECT_EQ(info.bits_per_pixel, w.bits_per_pixel);
    EXPECT_EQ(info.pixels_per_block, w.pixels_per_block);
    EXPECT_EQ(info.pixels_per_scanline, w.pixels_per_scanline);
    EXPECT_EQ(info.mode, w.mode);
    EXPECT_EQ(info.msb_first, w.msb_first);
    EXPECT_EQ(info.planes, w.planes);
    EXPECT_EQ(info.sample_bytes, w.sample_bytes);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.coded_samples, w.coded_samples);
    EXPECT_EQ(info.samples, w.samples);
    EXPECT_EQ(info.output_bytes, w.output_bytes);
  }
}

// The cases also pin the order of the checks: form bits, then size field, then mode, then width.
// That is why a bad size byte wins over mode 5, and mode 3 over width 40. Only the first failure
// is reported, with its own bit.
TEST(HostApi, HeaderErrorsHaveTheirCodeAndBit) {
  // The same header errors from the query and from a decode, which also
  // says where it found them: the field at fault, or the end of the input.
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    int status;
    // Counted from the first bit of the input: a fault in the fifth byte is at 32. For truncated
    // input it is the input's length in bits, so three bytes give 24 whichever field was cut.
    int64_t error_bit;
    int32_t header_form, mode;  // what the query still reports
  };
  const Case cases[] = {
      {"empty input", {}, DALMER_ERROR_HEADER_TRUNCATED, 0, 0, 0},
      {"input ends in the parameter field", {0x40, 0x00, 0x00}, DALMER_ERROR_HEADER_TRUNCATED, 24, 0, 0},
      {"input ends in the size field", {0x80, 0x00, 0x40}, DALMER_ERROR_HEADER_TRUNCATED, 24, 1, 0},
      {"no form bits", {0x1F, 0xFF, 0x00}, DALMER_ERROR_HEADER_FORMAT, 0, 0, 0},
      {"size byte 0x3F, mode 5 never tested", {0x54, 0x00, 0x00, 0x00, 0x3F}, DALMER_ERROR_HEADER_SIZE_FORMAT,
       32, 2, 5},
      {"short form, mode 2", {0xA0, 0x00, 0x00}, DALMER_ERROR_HEADER_MODE, 2, 1, 2},
      {"long form, mode 7", {0x5C, 0x00, 0x00, 0x00, 0x00}, DALMER_ERROR_HEADER_MODE, 3, 2, 7},
      {"extended form, width 33", extended_header(true, 0, 33, 16, 64), DALMER_ERROR_HEADER_WIDTH, 7, 3, 0},
      {"a mode error comes before a width error", extended_header(true, 3, 40, 16, 64), DALMER_ERROR_HEADER_MODE,
       4, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalmer_stream_info info;
    EXPECT_EQ(dalmer_get_stream_info(c.in.data(), c.in.size(), &info), c.status);
    // The query reports what it had settled before the failure. Input that ends in the parameter
    // field leaves form and mode 0, while input that ends later, in the size field, still reports
    // its form.
    EXPECT_EQ(info.header_form, c.header_form);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.samples, -1);
    EXPECT_EQ(info.output_bytes, -1);
    // Default parameters leave everything to the header, so the decode must fail with the same
    // status as the query. The 64 bytes of room rule out a capacity error as the cause.
    const HostDecoded d = host_decode(params(), c.in, 64);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.r.error_bit, c.error_bit);
    EXPECT_EQ(d.r.bytes_written, 0u);
    EXPECT_EQ(d.r.bytes_read, 0u);
    EXPECT_TRUE(untouched_from(d, 0));
    EXPECT_EQ(d.printed, "");
  }
  // The query's own refusals.
  const uint8_t header[3] = {0xD8, 0xDC, 0x00};
  dalmer_stream_info info;
  EXPECT_EQ(dalmer_get_stream_info(header, sizeof header, nullptr), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_get_stream_info(nullptr, sizeof header, &info), DALMER_ERROR_INVALID_ARGUMENT);
  // A null pointer with size 0 counts as empty input. It passes the argument check and fails as a
  // truncated header, unlike the null with a size just above.
  EXPECT_EQ(dalmer_get_stream_info(nullptr, 0, &info), DALMER_ERROR_HEADER_TRUNCATED);
  // A width above 8 is refused only when the samples are byte planes.
  const std::vector<uint8_t> nine_bits = concat(long_header(true, 0, 9, 2, 2), plain_blocks(9, 2, 1).bytes());
  EXPECT_EQ(host_decode(params(), nine_bits, 64).status, DALMER_OK);
  // Asking for 32-bit samples means that each coded sample is one byte of a sample, and 9 bits
  // don't fit a byte. The same stream decodes when the caller leaves the width at 0.
  const HostDecoded planes = host_decode(params(0, 32), nine_bits, 64);
  EXPECT_EQ(planes.status, DALMER_ERROR_HEADER_WIDTH);
  // The width field of the long form starts at bit 6, behind the mode field at bit 3. In the
  // extended form above both lie one bit later, at 7 and 4.
  EXPECT_EQ(planes.r.error_bit, 6);
}

TEST(HostApi, RefusedArguments) {
  dalmer_decoder* decoder = dalmer_decoder_new();
  ASSERT_NE(decoder, nullptr);
  // A header without a count and one block of eight 7-bit samples, 1 to 8. The stream itself
  // decodes, as the calls after the loop show, so each refusal in the table comes from the
  // arguments.
  const std::vector<uint8_t> stream = concat({0x80, 0x00, 0x00}, plain_blocks(7, 8, 1).bytes());
  uint8_t out[64];
  struct Case {
    const char* name;
    dalmer_decode_params p;
    // Each flag swaps one pointer for null while the size or capacity passed with it stays
    // nonzero; it is that combination that must be refused.
    bool null_in, null_out, null_decoder;
  };
  // Applies one change to otherwise default parameters, so that each case has a single reason to
  // be refused.
  auto with = [](auto change) {
    dalmer_decode_params p = params();
    change(p);
    return p;
  };
  // The count limit follows from samples of up to 8 bytes: INT64_MAX / 8 + 1 is 2^60, and 2^60 * 8
  // = 2^63 bytes is the first total that no longer fits an int64_t. The order and prefix cases
  // likewise sit just outside the accepted values.
  const Case cases[] = {
      {"no decoder", params(), false, false, true},
      {"no input with a size", params(), true, false, false},
      {"no output with a capacity", params(), false, true, false},
      {"an unknown flag", with([](dalmer_decode_params& p) { p.flags = 0x10; }), false, false, false},
      {"an unknown order", with([](dalmer_decode_params& p) { p.output_order = 4; }), false, false, false},
      {"a count below -1", with([](dalmer_decode_params& p) { p.sample_count = -2; }), false, false, false},
      {"a count too large", with([](dalmer_decode_params& p) { p.sample_count = INT64_MAX / 8 + 1; }), false, false,
       false},
      {"a prefix below -1", with([](dalmer_decode_params& p) { p.prefix = -2; }), false, false, false},
      {"a width other than 0, 32, 64 with a header", with([](dalmer_decode_params& p) { p.bits_per_pixel = 16; }),
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(out, 0xA5, sizeof out);
    dalmer_decode_result r;
    // Garbage in the result beforehand proves that the refusal itself sets the fields checked
    // below. error_bit is -1 because a bad argument has no place in the stream.
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(dalmer_decode(c.null_decoder ? nullptr : decoder, &c.p, c.null_in ? nullptr : stream.data(),
                            stream.size(), c.null_out ? nullptr : out, sizeof out, &r),
              DALMER_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(r.bytes_written, 0u);
    EXPECT_EQ(r.error_bit, -1);
    EXPECT_EQ(r.blocks_per_reference, 128);
    EXPECT_EQ(out[0], 0xA5);
  }
  // NULL parameters are the defaults, a NULL result is allowed, and an empty
  // input may be NULL.
  EXPECT_EQ(dalmer_decode(decoder, nullptr, stream.data(), stream.size(), out, sizeof out, nullptr), DALMER_OK);
  // Sample 8 of the block in the eighth byte shows that the call with null parameters really
  // decoded, beyond returning DALMER_OK.
  EXPECT_EQ(out[7], 8);
  // With size and capacity both 0 the null pointers are allowed, so the call gets as far as the
  // missing header.
  EXPECT_EQ(dalmer_decode(decoder, nullptr, nullptr, 0, nullptr, 0, nullptr), DALMER_ERROR_HEADER_TRUNCATED);
  dalmer_decoder_free(decoder);
  dalmer_decoder_free(nullptr);
}

// Without a header the caller's geometry is checked in the order width, block, scanline. {0, 7, 0}
// breaks all three rules and must report the width. The faults lie in the parameters, so there is
// no error bit and no output, even though input bytes are present.
TEST(HostApi, RawParametersTheDecoderRefuses) {
  struct Case {
    int32_t bits, block, scanline;
    int status;
  };
  const Case cases[] = {
      {0, 8, 8, DALMER_ERROR_BITS_PER_PIXEL},     {33, 8, 8, DALMER_ERROR_BITS_PER_PIXEL},
      {48, 8, 8, DALMER_ERROR_BITS_PER_PIXEL},    {-1, 8, 8, DALMER_ERROR_BITS_PER_PIXEL},
      {8, 7, 8, DALMER_ERROR_PIXELS_PER_BLOCK},   {8, 0, 8, DALMER_ERROR_PIXELS_PER_BLOCK},
      {8, 66, 80, DALMER_ERROR_PIXELS_PER_BLOCK}, {8, 8, 0, DALMER_ERROR_PIXELS_PER_SCANLINE},
      {0, 7, 0, DALMER_ERROR_BITS_PER_PIXEL},  // the first failing test only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.block << " " << c.scanline);
    const HostDecoded d = host_decode(params(DALMER_RAW, c.bits, c.block, c.scanline), {0xFF, 0xFF}, 64);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.r.error_bit, -1);
    EXPECT_TRUE(untouched_from(d, 0));
    EXPECT_EQ(d.printed, "");
  }
}

TEST(HostApi, ContextsInCallerMemoryOfAnyAlignment) {
  const size_t size = dalmer_decoder_size();
  EXPECT_GT(size, 32u * 1024);
  // The 64 spare bytes leave a full `size` bytes behind the largest offset, 63.
  std::vector<uint8_t> memory(size + 64);
  const std::vector<uint8_t> stream = concat({0x80, 0x00, 0x00}, plain_blocks(7, 8, 2).bytes());
  for (size_t offset : {0, 1, 3, 8, 63}) {
    SCOPED_TRACE(offset);
    dalmer_decoder* d = dalmer_decoder_init(memory.data() + offset, size);
    ASSERT_NE(d, nullptr);
    // The context may start later than the address given, since init can move it up to a suitable
    // boundary. Hence >= and not ==, and hence the caller must use the returned pointer and not
    // its own.
    EXPECT_GE(reinterpret_cast<uint8_t*>(d), memory.data() + offset);
    uint8_t out[16];
    dalmer_decode_result r;
    EXPECT_EQ(dalmer_decode(d, nullptr, stream.data(), stream.size(), out, sizeof out, &r), DALMER_OK);
    EXPECT_EQ(r.samples_written, 16);
    EXPECT_EQ(out[15], 16);
    // The loop initialises the same memory again at the next offset, and the vector still has to
    // free it at the end, so the context must not hand it to the heap here.
    dalmer_decoder_free(d);  // not the library's memory: left alone
  }
  // Even one byte less than dalmer_decoder_size() is refused, as is null memory.
  EXPECT_EQ(dalmer_decoder_init(memory.data(), size - 1), nullptr);
  EXPECT_EQ(dalmer_decoder_init(nullptr, size), nullptr);
}

TEST(HostApi, CapacityIsInBytesAndNeverExceeded) {
  // 24-bit samples are 4 bytes each: a header declaring 1024 of them needs
  // 4096 bytes, whatever a caller thinks of samples.
  const StreamBuilder blocks = plain_blocks(24, 16, 64);  // 1024 samples
  const std::vector<uint8_t> declared = concat(header_with_count(24, 16, 1024, 1024), blocks.bytes());
  const std::vector<uint8_t> undeclared = concat(extended_header(true, 0, 24, 16, 1024), blocks.bytes());
  struct Case {
    const char* name;
    const std::vector<uint8_t>* stream;
    int64_t prefix;
    size_t capacity;
    int status;
    int64_t samples;
  };
  // A known count is checked as a whole before anything is written: 1024 samples need 4096 bytes,
  // so 4095 gives no samples at all. A prefix lowers the need: 512 samples fit 2048 bytes, 513
  // need 2052. Without a count the decoder writes what fits and then fails: 2050 bytes hold 512
  // whole samples.
  const Case cases[] = {
      {"the declared samples fit", &declared, -1, 4096, DALMER_OK, 1024},
      {"one byte short: refused before anything is written", &declared, -1, 4095, DALMER_ERROR_OUTPUT_TOO_SMALL, 0},
      {"half the room", &declared, -1, 2048, DALMER_ERROR_OUTPUT_TOO_SMALL, 0},
      {"a prefix that fits", &declared, 512, 2048, DALMER_OK, 512},
      {"a prefix that does not", &declared, 513, 2048, DALMER_ERROR_OUTPUT_TOO_SMALL, 0},
      {"no count: all samples fit", &undeclared, -1, 4096, DALMER_OK, 1024},
      {"no count: what fits, then the error", &undeclared, -1, 2050, DALMER_ERROR_OUTPUT_TOO_SMALL, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalmer_decode_params p = params();
    p.prefix = c.prefix;
    const HostDecoded d = host_decode(p, *c.stream, c.capacity);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.r.samples_written, c.samples);
    EXPECT_EQ(d.r.bytes_written, size_t(4 * c.samples));
    // In the 2050-byte case the last two bytes can't hold a whole sample and must keep their
    // canary.
    EXPECT_TRUE(untouched_from(d, size_t(4 * c.samples)));
    // A refused call leaves only canaries, so the first two samples can be compared only when
    // something was written.
    if (c.samples > 0) {
      EXPECT_EQ(head(d, 8), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2}));
    }
  }
  // A capacity beyond any buffer (a host's "no limit") is only a bound.
  {
    // Calls the library directly because host_decode would try to allocate the stated capacity.
    // The stream yields just 16 samples, which fit `out`; SIZE_MAX checks that the bound itself
    // doesn't overflow.
    dalmer_decoder* decoder = dalmer_decoder_new();
    const std::vector<uint8_t> stream = plain_blocks(8, 8, 2).bytes();
    const dalmer_decode_params p = params(DALMER_RAW, 8, 8, 8);
    uint8_t out[64];
    dalmer_decode_result r;
    EXPECT_EQ(dalmer_decode(decoder, &p, stream.data(), stream.size(), out, SIZE_MAX, &r), DALMER_OK);
    EXPECT_EQ(r.samples_written, 16);
    dalmer_decoder_free(decoder);
  }
  // Without a count the stream's samples run past 512 in the interval that
  // begins at sample 512 (intervals of one scanline, 1024 samples): the
  // error points at that interval, the first of the stream.
  const HostDecoded d = host_decode(params(), undeclared, 2050);
  // The extended header without a count is five bytes, so bit 40 is the first coded bit. One
  // scanline of 1024 samples is 64 blocks of 16, a single interval, so the error can't point any
  // later even though 512 samples were delivered.
  EXPECT_EQ(d.r.error_bit, 8 * 5);
}

TEST(HostApi, OutputOrderOverridesTheStreams) {
  struct Case {
    int width;
    uint64_t sample;
    bool stream_msb_first;
    int order;
    std::vector<uint8_t> bytes;
  };
  // The expected bytes for DALMER_ORDER_NATIVE depend on the machine the test runs on, so they are
  // chosen at run time.
  const bool native_msb = native_msb_first();
  const Case cases[] = {
      {12, 0xABC, true, DALMER_ORDER_STREAM, {0x0A, 0xBC}},
      {12, 0xABC, false, DALMER_ORDER_STREAM, {0xBC, 0x0A}},
      {12, 0xABC, false, DALMER_ORDER_MSB_FIRST, {0x0A, 0xBC}},
      {12, 0xABC, true, DALMER_ORDER_LSB_FIRST, {0xBC, 0x0A}},
      {12, 0xABC, true, DALMER_ORDER_NATIVE,
       native_msb ? std::vector<uint8_t>{0x0A, 0xBC} : std::vector<uint8_t>{0xBC, 0x0A}},
      {20, 0xFFFFF, true, DALMER_ORDER_LSB_FIRST, {0xFF, 0xFF, 0x0F, 0x00}},
      {20, 0x12345, false, DALMER_ORDER_MSB_FIRST, {0x00, 0x01, 0x23, 0x45}},
      {8, 0xA7, true, DALMER_ORDER_LSB_FIRST, {0xA7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " bits, order " << c.order);
    StreamBuilder s(c.width, 2);
    s.uncompressed().samples({c.sample, c.sample});
    // Runs each case both ways because the stream's own order comes from different places: the
    // DALMER_MSB_FIRST flag for a raw stream, a header bit otherwise. output_order must override
    // either one.
    for (bool raw : {true, false}) {
      const std::vector<uint8_t> stream =
          raw ? s.bytes()
              : concat(c.width <= 16 ? long_header(c.stream_msb_first, 0, c.width, 2, 2)
                                     : extended_header(c.stream_msb_first, 0, c.width, 2, 2),
                       s.bytes());
      dalmer_decode_params p =
          raw ? params(DALMER_RAW | (c.stream_msb_first ? DALMER_MSB_FIRST : 0u), c.width, 2, 2) : params();
      p.output_order = c.order;
      // Room for exactly the two samples of the block. They are equal, so comparing the first is
      // enough. A 20-bit sample takes four bytes: 0x12345 gives 00 01 23 45 with the most
      // significant first.
      const HostDecoded d = host_decode(p, stream, 2 * c.bytes.size());
      EXPECT_EQ(d.status, DALMER_OK);
      EXPECT_EQ(head(d, c.bytes.size()), c.bytes);
    }
  }
}

TEST(HostApi, BytePlanesGoToTheirPlacesByTheExactCount) {
  // Three 32-bit samples as a raw plane stream of blocks of 8: 12 plane
  // bytes, then 4 filler bytes that complete the last block.  Plane j of
  // sample s is plane byte j * 3 + s.
  StreamBuilder s(8, 8);
  s.uncompressed().samples({0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31});
  s.uncompressed().samples({0x32, 0x40, 0x41, 0x42, 0xEE, 0xEE, 0xEE, 0xEE});
  const std::vector<uint8_t> stream = s.bytes();
  // The width 32 makes this a plane stream: the blocks hold 8-bit plane bytes, and block and
  // scanline count those bytes, not 32-bit samples. The 16 bytes above fill one scanline.
  const dalmer_decode_params raw = params(DALMER_RAW | DALMER_MSB_FIRST, 32, 8, 16);
  struct Case {
    const char* name;
    int64_t count, prefix;
    uint32_t stop;
    int order;
    int status;
    std::vector<uint8_t> out;  // then untouched
    int64_t samples;
  };
  // The count sets the distance between planes, so a different count gives different samples from
  // the same stream. With 3, sample 1 takes plane bytes 1, 4, 7 and 10: 11 21 31 41. With 4,
  // sample 0 takes bytes 0, 4, 8 and 12: 10 21 32 EE. With 5, sample 1 would need byte 16, which
  // isn't there, so its last byte stays canary.
  const Case cases[] = {
      {"the exact count", 3, -1, 0, DALMER_ORDER_STREAM, DALMER_OK,
       {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0x12, 0x22, 0x32, 0x42}, 3},
      {"a prefix of two whole samples", 3, 2, 0, DALMER_ORDER_STREAM, DALMER_OK,
       {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41}, 2},
      {"the same, stopping after it", 3, 2, DALMER_STOP_AFTER_PREFIX, DALMER_ORDER_STREAM, DALMER_OK,
       {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41}, 2},
      {"plane 0 is the most significant byte: least significant first reverses",
       3, 1, 0, DALMER_ORDER_LSB_FIRST, DALMER_OK, {0x40, 0x30, 0x20, 0x10}, 1},
      {"a count of four takes the filler as plane 3", 4, -1, 0, DALMER_ORDER_STREAM, DALMER_OK,
       {0x10, 0x21, 0x32, 0xEE, 0x11, 0x22, 0x40, 0xEE, 0x12, 0x30, 0x41, 0xEE, 0x20, 0x31, 0x42, 0xEE}, 4},
      // 16 plane bytes of the 20 that five samples need: plane 3 holds only
      // sample 0, which alone is whole.
      {"a count of five runs out in plane 3", 5, -1, 0, DALMER_ORDER_STREAM, DALMER_ERROR_STREAM_TOO_SHORT,
       {0x10, 0x22, 0x41, 0xEE, 0x11, 0x30, 0x42, kCanary, 0x12, 0x31, 0xEE, kCanary, 0x20, 0x32, 0xEE, kCanary,
        0x21, 0x40, 0xEE, kCanary},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalmer_decode_params p = raw;
    p.sample_count = c.count;
    p.prefix = c.prefix;
    p.flags |= c.stop;
    p.output_order = c.order;
    const HostDecoded d = host_decode(p, stream, 64);
    EXPECT_EQ(d.status, c.status);
    // Compares canaries inside the samples too: when the stream runs out, the bytes of incomplete
    // samples have been written, yet samples_written counts just the whole ones.
    EXPECT_EQ(head(d, c.out.size()), c.out);
    EXPECT_TRUE(untouched_from(d, c.out.size()));
    EXPECT_EQ(d.r.samples_written, c.samples);
  }
  // Without a count the planes cannot be placed.
  EXPECT_EQ(host_decode(raw, stream, 64).status, DALMER_ERROR_PLANE_COUNT_UNKNOWN);
}

TEST(HostApi, StopAfterPrefixLeavesTheRestUnread) {
  // Three scanlines of 16 8-bit samples (blocks of 8, 134 bits a scanline),
  // then a zero-block run too long for its scanline.
  StreamBuilder s = plain_blocks(8, 8, 6);
  // Nine blocks of zeros where a scanline has two. The fault lies right behind the 48 good
  // samples, so a case returns DALMER_OK only if the decoder stopped before reading it.
  s.zero_block(9);
  const std::vector<uint8_t> stream = s.bytes();
  struct Case {
    const char* name;
    uint32_t stop;
    int64_t count, prefix;
    int status;
    int64_t samples;
    size_t bytes_read;
    int64_t error_bit;
  };
  // A plain block is 3 bits of id and 8 * 8 bits of samples, 67 bits, so a scanline is 134.
  // bytes_read rounds up: 134 bits are 17 bytes, 268 are 34, 402 are 51. The faulty interval
  // begins at bit 3 * 134 = 402. Without the stop flag decoding goes on past the samples asked for
  // and meets the error.
  const Case cases[] = {
      {"decoded to the end: the error after the samples", 0, 48, -1, DALMER_ERROR_RUN_PAST_SCANLINE, 48, 51, 402},
      {"a prefix decoded to the end", 0, 48, 16, DALMER_ERROR_RUN_PAST_SCANLINE, 16, 51, 402},
      {"one scanline, then stop", DALMER_STOP_AFTER_PREFIX, 48, 16, DALMER_OK, 16, 17, -1},
      {"one sample more takes the second interval", DALMER_STOP_AFTER_PREFIX, 48, 17, DALMER_OK, 17, 34, -1},
      {"all 48 and stop before the error", DALMER_STOP_AFTER_PREFIX, 48, -1, DALMER_OK, 48, 51, -1},
      {"no count: the prefix alone", DALMER_STOP_AFTER_PREFIX, -1, 20, DALMER_OK, 20, 34, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalmer_decode_params p = params(DALMER_RAW | c.stop, 8, 8, 16);
    p.sample_count = c.count;
    p.prefix = c.prefix;
    const HostDecoded d = host_decode(p, stream, 64);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.r.samples_written, c.samples);
    EXPECT_EQ(d.r.bytes_read, c.bytes_read);
    EXPECT_EQ(d.r.error_bit, c.error_bit);
    // The samples count up from 1, so the last one written equals the number written.
    EXPECT_EQ(d.out.at(size_t(c.samples) - 1), uint8_t(c.samples));  // samples 1, 2, ...
    // A prefix of 17 decodes the whole second interval, but samples 18 to 32 must not reach the
    // buffer.
    EXPECT_TRUE(untouched_from(d, size_t(c.samples)));
  }
}

TEST(HostApi, StreamShorterThanItsCount) {
  // The header declares 48 samples; the stream holds two scanlines of 16.
  const std::vector<uint8_t> stream = concat(header_with_count(8, 8, 16, 48), plain_blocks(8, 8, 4).bytes());
  struct Case {
    const char* name;
    uint32_t stop;
    int64_t count, prefix;
    int status;
  };
  // The stream is checked against the count in force: the header's 48, or the caller's if given. A
  // prefix of 32 is delivered in full and still fails, unless the stop flag ends the decode before
  // the count matters. A prefix of 33 needs a third interval, which the stream lacks.
  const Case cases[] = {
      {"the declared count", 0, -1, -1, DALMER_ERROR_STREAM_TOO_SHORT},
      {"a prefix still checks the count", 0, -1, 32, DALMER_ERROR_STREAM_TOO_SHORT},
      {"a prefix that is there, stopping after it", DALMER_STOP_AFTER_PREFIX, -1, 32, DALMER_OK},
      {"a prefix that is not", DALMER_STOP_AFTER_PREFIX, -1, 33, DALMER_ERROR_STREAM_TOO_SHORT},
      {"the caller's count replaces the header's", 0, 32, -1, DALMER_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalmer_decode_params p = params(c.stop);
    p.sample_count = c.count;
    p.prefix = c.prefix;
    const HostDecoded d = host_decode(p, stream, 64);
    EXPECT_EQ(d.status, c.status);
    // All five cases deliver the same 32 samples and read the whole stream; they differ in the
    // status and the error bit.
    EXPECT_EQ(d.r.samples_written, 32);
    EXPECT_EQ(d.r.bytes_read, stream.size());
    // The error is found where the stream ends: after the header and the
    // two intervals.
    EXPECT_EQ(d.r.error_bit, c.status == DALMER_OK ? -1 : 8 * 8 + 268);
  }
}

TEST(HostApi, ErrorsInTheCodedDataAreCodesNotMessages) {
  // Two scanlines decode, the third fails: its samples are not written, and
  // the error points at its first bit.  Nothing is printed and the
  // compatibility interface's variables are not touched.
  struct Case {
    const char* name;
    StreamBuilder stream;
    int status;
  };
  StreamBuilder run_past = plain_blocks(8, 8, 4);
  run_past.zero_block(5);  // five blocks in a two-block scanline
  StreamBuilder past_end = plain_blocks(8, 8, 4);
  // The block is announced as eight samples but carries one, so the decoder needs more bits than
  // the stream has.
  past_end.uncompressed().sample(1).zeros(12);  // a block cut short, then the guard words
  const Case cases[] = {
      {"a run past the scanline", run_past, DALMER_ERROR_RUN_PAST_SCANLINE},
      {"a block read past the end", past_end, DALMER_ERROR_READ_PAST_END},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four different values that the decode wouldn't produce for this stream, so that any write to
    // these globals is seen by the checks at the end of the loop.
    kapro_output_buffer_full = 7;
    pixels_per_reference = 11;
    blocks_per_reference = 13;
    pixels_to_process = 17;
    const HostDecoded d = host_decode(params(DALMER_RAW, 8, 8, 16), c.stream.bytes(), 64);
    EXPECT_EQ(d.status, c.status);
    // The position is the start of the failing interval, 2 * 134 = 268, not the bit where decoding
    // broke down. bytes_read likewise covers just the good intervals: 268 bits round up to 34
    // bytes.
    EXPECT_EQ(d.r.error_bit, 268);
    EXPECT_EQ(d.r.samples_written, 32);
    EXPECT_EQ(d.r.bytes_read, 34u);
    EXPECT_TRUE(untouched_from(d, 32));
    // The interval values arrive in the result even when the decode fails. A scanline of 16
    // samples is one interval, and 16 / 8 gives its 2 blocks.
    EXPECT_EQ(d.r.pixels_per_reference, 16);
    EXPECT_EQ(d.r.blocks_per_reference, 2);
    EXPECT_EQ(d.r.pixels_to_process, 16);
    EXPECT_EQ(d.printed, "");
    EXPECT_EQ(kapro_output_buffer_full, 7);
    EXPECT_EQ(pixels_per_reference, 11);
    EXPECT_EQ(blocks_per_reference, 13);
    EXPECT_EQ(pixels_to_process, 17);
  }
}

TEST(HostApi, IntervalVariablesFollowTheSampleLimit) {
  // Three intervals of 16; the limit (the samples asked for) falls on the
  // end of the first, and more coded data follows: the buffer-full flag.
  const std::vector<uint8_t> stream = plain_blocks(8, 8, 6).bytes();
  // 16 ends on an interval boundary with coded data behind it, so the flag is set. 20 ends inside
  // the second interval, and 48 ends on a boundary with nothing left to decode, so both leave it
  // 0.
  for (int64_t count : {16, 20, 48}) {
    SCOPED_TRACE(count);
    dalmer_decode_params p = params(DALMER_RAW, 8, 8, 16);
    p.sample_count = count;
    const HostDecoded d = host_decode(p, stream, 64);
    EXPECT_EQ(d.status, DALMER_OK);
    EXPECT_EQ(d.r.samples_written, count);
    EXPECT_EQ(d.r.output_buffer_full, count == 16 ? 1 : 0);
  }
  // Blocks of 2 in scanlines of 300: intervals of 256 and 44.
  dalmer_decode_params p = params(DALMER_RAW, 8, 2, 300);
  // 300 samples in blocks of 2 are 150 blocks. An interval holds at most 128 of them, 256 samples,
  // which leaves 22 blocks or 44 samples. The result gives the full interval, 256, although the
  // last one decoded was the short one.
  const HostDecoded d = host_decode(p, plain_blocks(8, 2, 300).bytes(), 600);
  EXPECT_EQ(d.status, DALMER_OK);
  EXPECT_EQ(d.r.pixels_per_reference, 256);
  EXPECT_EQ(d.r.blocks_per_reference, 128);
  EXPECT_EQ(d.r.pixels_to_process, 256);
}

TEST(HostEncoder, RefusedParameters) {
  // The remaining twelve entries are 0. The loop encodes the first four, and the exact-length
  // check further down encodes all sixteen.
  const uint8_t samples[16] = {1, 2, 3, 4};
  uint8_t out[64];
  struct Case {
    dalmer_encode_params p;
    int status;
  };
  // The scanline limit of 16384 applies to streams with a header; the same 16385 is accepted with
  // DALMER_RAW. Of the samples 1 to 4, the first too large for 2 bits is 4, and the first too
  // large for 1 bit is 2.
  const Case cases[] = {
      {encode_params(0, 0, 16, 16), DALMER_ERROR_BITS_PER_PIXEL},
      {encode_params(0, 33, 16, 16), DALMER_ERROR_BITS_PER_PIXEL},
      {encode_params(0, 8, 15, 16), DALMER_ERROR_PIXELS_PER_BLOCK},
      {encode_params(0, 8, 66, 100), DALMER_ERROR_PIXELS_PER_BLOCK},
      {encode_params(0, 8, 16, 0), DALMER_ERROR_PIXELS_PER_SCANLINE},
      {encode_params(0, 8, 16, 16385), DALMER_ERROR_PIXELS_PER_SCANLINE},
      {encode_params(DALMER_RAW, 8, 16, 16385), DALMER_OK},
      {encode_params(DALMER_STOP_AFTER_PREFIX, 8, 16, 16), DALMER_ERROR_INVALID_ARGUMENT},
      {encode_params(0, 8, 16, 16, 4), DALMER_ERROR_INVALID_ARGUMENT},
      {encode_params(0, 2, 16, 16), DALMER_ERROR_SAMPLE_TOO_LARGE},  // the sample 3 needs 2 bits
      {encode_params(0, 1, 16, 16), DALMER_ERROR_SAMPLE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.flags << " " << c.p.bits_per_pixel << " " << c.p.pixels_per_block
                                    << " " << c.p.pixels_per_scanline << " " << c.p.input_order);
    // Starts at a value that isn't 0, so the check below proves that a failing call resets it.
    size_t written = 99;
    EXPECT_EQ(dalmer_encode(&c.p, samples, 4, out, sizeof out, &written), c.status);
    if (c.status != DALMER_OK) {
      EXPECT_EQ(written, 0u);
    }
    // dalmer_encode_bound sees the parameters and the count but no samples. It can't notice a
    // sample that is too large and still gives a bound there; for refused parameters it gives 0.
    const bool valid = c.status == DALMER_OK || c.status == DALMER_ERROR_SAMPLE_TOO_LARGE;
    EXPECT_EQ(dalmer_encode_bound(&c.p, 4) > 0, valid);
  }
  const dalmer_encode_params ok = encode_params(0, 8, 16, 16);
  size_t written = 0;
  EXPECT_EQ(dalmer_encode(nullptr, samples, 4, out, sizeof out, &written), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_encode(&ok, samples, 4, out, sizeof out, nullptr), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_encode(&ok, nullptr, 4, out, sizeof out, &written), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_encode(&ok, samples, 4, nullptr, sizeof out, &written), DALMER_ERROR_INVALID_ARGUMENT);
  // The exact length fits; one byte less does not.
  ASSERT_EQ(dalmer_encode(&ok, samples, 16, out, sizeof out, &written), DALMER_OK);
  // Kept apart because the calls below overwrite `written`, and the last one sets it to 0.
  const size_t length = written;
  EXPECT_EQ(dalmer_encode(&ok, samples, 16, out, length, &written), DALMER_OK);
  EXPECT_EQ(dalmer_encode(&ok, samples, 16, out, length - 1, &written), DALMER_ERROR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(dalmer_encode_bound(&ok, 16), size_t(kapro_compress_bound(0, 8, 16, 16, 16)));
  // A count whose byte planes do not fit 63 bits (only a 64-bit size_t
  // holds one).
  if (sizeof(size_t) >= 8) {
    const dalmer_encode_params planes = encode_params(0, 64, 16, 16);
    // A 64-bit sample is 8 byte planes, so a quarter of INT64_MAX samples makes about twice
    // INT64_MAX coded samples. The `samples` array has just 16 bytes, so the count must be refused
    // before any sample is read.
    const size_t huge = size_t(uint64_t(INT64_MAX) / 4);
    EXPECT_EQ(dalmer_encode(&planes, samples, huge, out, sizeof out, &written), DALMER_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(dalmer_encode_bound(&planes, huge), 0u);
  }
}

TEST(HostEncoder, InputOrderIsSeparateFromTheHeadersBit) {
  // The same samples in either byte order give the stream of the
  // compatibility encoder for the order the header states, and decode back
  // in any output order.
  const uint64_t values[6] = {0x0102030405060708, 0xA0B0C0D0E0F00010, 0xFFFFFFFFFFFFFFFF, 0,
                              0x123456789ABCDEF0, 0x8000000000000001};
  // Lays out the low `bytes` bytes of each value in the given order. For 2 bytes the first value
  // gives 07 08 with the most significant first, and 08 07 otherwise.
  auto bytes_of = [&](int bytes, bool msb_first) {
    std::vector<uint8_t> v;
    for (uint64_t x : values)
      for (int b = 0; b < bytes; ++b) v.push_back(uint8_t(x >> (msb_first ? 8 * (bytes - 1 - b) : 8 * b)));
    return v;
  };
  for (int bits : {16, 32, 64}) {
    const int bytes = bits / 8;
    for (bool header_msb : {false, true}) {
      const std::vector<uint8_t> reference_samples = bytes_of(bytes, header_msb);
      std::vector<uint8_t> reference(size_t(kapro_compress_bound(0, bits, 8, 8, 6)));
      // The mask states the order both for the header and for the samples the compatibility
      // encoder reads, so reference_samples are laid out in header_msb order.
      const uint32_t mask = KAPRO_PREDICTIVE | (header_msb ? KAPRO_MSB_FIRST : 0u);
      reference.resize(size_t(kapro_compress_memory(mask, bits, 8, 8, reference_samples.data(), 6,
                                                    reference.data(), int64_t(reference.size()))));
      for (int order : {DALMER_ORDER_STREAM, DALMER_ORDER_MSB_FIRST, DALMER_ORDER_LSB_FIRST, DALMER_ORDER_NATIVE}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, header msb " << header_msb << ", order " << order);
        // The order in which the test must lay out its samples so that they match what `order`
        // tells the encoder.
        const bool input_msb = order == DALMER_ORDER_STREAM      ? header_msb
                               : order == DALMER_ORDER_MSB_FIRST ? true
                               : order == DALMER_ORDER_LSB_FIRST ? false
                                                                 : native_msb_first();
        const dalmer_encode_params p =
            encode_params(DALMER_PREDICTIVE | (header_msb ? DALMER_MSB_FIRST : 0u), bits, 8, 8, order);
        const std::vector<uint8_t> stream = encode(p, bytes_of(bytes, input_msb), 6);
        // The input order must leave no trace in the stream: the same values read in either order
        // give the same bytes, and only the header's bit differs between the two outer passes.
        EXPECT_EQ(stream, reference);
        // Back in the same order the samples came in.
        dalmer_decode_params d = params();
        d.output_order = order;
        // Exactly six samples of room, so the whole buffer can be compared. The parameters give
        // neither width nor count; for 32 and 64 bits the decoder needs both from the header to
        // put the planes back together.
        const HostDecoded back = host_decode(d, stream, size_t(6 * bytes));
        EXPECT_EQ(back.status, DALMER_OK);
        EXPECT_EQ(back.out, bytes_of(bytes, input_msb));
      }
    }
  }
}
