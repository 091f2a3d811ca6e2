// host_expectation.cpp - the host interface's outcome from the reference
// model (see host_expectation.h).
#include "support/host_expectation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "messages.h"
#include "support/host_params.h"
#include "support/reference_model.h"
#include "support/stream_generator.h"

namespace dalmer_host {
namespace {

// A stop position beyond any decoded count. As stop_after it lets the walk over the intervals run
// to the model's own end, and as a limit it means there is no bound on the samples.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The header as the host interface reads it: the byte order, the width, the
// plane mark, the declared count, the header's length and where the fields
// a refusal points at begin.  Missing bytes read as 0 (the model announces
// them).
struct Header {
  bool msb_first = false;
  int32_t width = 0, scanline = 0;
  int planes = 0;         // the plane mark: 4 or 8 with width 8, else 0
  int64_t declared = -1;  // coded samples, -1 none
  int64_t length = 0;     // bytes the header takes, as far as the input goes
  // Bit offsets from the start of the header, counted from the most significant bit of its first
  // byte. A refusal reports one of them as error_bit.
  int64_t size_bit = 0, mode_bit = 0, width_bit = 0;
};

// Takes the fields apart without judging them: refusals come from the model's messages, and this
// only supplies the positions and sizes that go with them. The tables belong to the short form;
// the other two forms carry width and scanline as numbers less one.
Header read_header(const uint8_t* in, size_t in_size) {
  static const int32_t widths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
  static const int32_t blocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
  static const int32_t multipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};
  Header h;
  size_t pos = 0;
  // Counts a byte even when the input has run out, so pos is the length the header asks for and
  // may pass in_size. That is why both exits cut it back with min.
  auto byte = [&]() -> uint32_t { return pos < in_size ? in[pos++] : (pos++, 0u); };
  const uint32_t w = byte() << 8 | byte();
  int32_t& scanline = h.scanline;
  uint32_t mark = 0;
  if (w & 0x8000) {
    // Worked example: 0xD8DC has the byte order bit set, width index 4 (12 bits), block index 3
    // (16) and multiplier index 7 (16), so the scanline is 16 * 16 = 256 samples.
    h.msb_first = (w >> 14) & 1;
    h.width = widths[(w >> 9) & 7];
    scanline = blocks[(w >> 6) & 7] * multipliers[(w >> 2) & 15];
    mark = w & 3;
    h.mode_bit = 2;
    h.width_bit = 4;
    h.size_bit = 16;
  } else if (w & 0x6000) {
    const uint32_t t = w << 16 | byte() << 8 | byte();
    h.size_bit = 32;
    if (w & 0x4000) {
      h.msb_first = (t >> 29) & 1;
      // Width and scanline are stored less one. The bytes 66 CE 1F 38 hold 11 and 999, which give
      // width 12 and scanline 1000.
      h.width = int32_t((t >> 22) & 15) + 1;
      scanline = int32_t((t >> 3) & 0x3FFF) + 1;
      mark = t & 7;
      h.mode_bit = 3;
      h.width_bit = 6;
    } else {
      h.msb_first = (t >> 28) & 1;
      // The six-bit field reaches width 64, more than the decoder can store, so a large width is
      // still read here and left to the model to refuse. The bytes 30 B9 C7 FF give width 24 and
      // scanline 2048.
      h.width = int32_t((t >> 19) & 63) + 1;
      scanline = int32_t(t & 0x3FFF) + 1;
      mark = 0;  // no unread bits
      h.mode_bit = 4;
      h.width_bit = 7;
    }
  } else {
    // Neither form bit is set, so there are no fields to read. The width stays 0 and no count is
    // declared; the model's format message decides the outcome.
    h.length = int64_t(std::min(pos, in_size));
    return h;
  }
  // Mark 1 means 4 planes and mark 2 means 8. The mark counts only with width 8, because each
  // plane is coded as a stream of bytes.
  if (h.width == 8 && (mark == 1 || mark == 2)) h.planes = 4 * int(mark);
  const uint32_t s = byte();
  if (s >= 0x80) {
    // Scanlines by the size table, by s - 128.
    const int i = int(s) - 128;
    // The table is piecewise: s = 142 gives i = 14 and 3 << 1 = 6 lines, and i = 70 gives 25 * 20
    // = 500. Indexes above 120 match no branch and leave 0 lines, which declares a count of 0 and
    // is not the same as declaring none.
    int64_t lines = 0;
    if (i <= 12) lines = int64_t(1) << i;
    else if (i <= 23) lines = int64_t(3) << (i - 13);
    else if (i <= 33) lines = int64_t(5) << (i - 24);
    else if (i <= 42) lines = int64_t(9) << (i - 34);
    else if (i <= 50) lines = int64_t(17) << (i - 43);
    else if (i <= 70) lines = 25 * int64_t(i - 50);
    else if (i <= 100) lines = 500 + 50 * int64_t(i - 70);
    else if (i <= 120) lines = 2000 + 100 * int64_t(i - 100);
    h.declared = lines * scanline;
  } else if (s >= 0x40) {
    // A plain 30-bit count: six bits from the size byte, then three more bytes, most significant
    // first. 7F FF FF FF is 1073741823 samples. Size bytes below 0x40 leave declared at -1.
    int64_t count = s & 0x3F;
    for (int k = 0; k < 3; ++k) count = count << 8 | byte();
    h.declared = count;
  }
  h.length = int64_t(std::min(pos, in_size));
  return h;
}

// The status of the first message the model printed, and which kind it is.
enum class Kind { kNone, kHeader, kParameter, kEngine };
// The defaults stand for a run that printed nothing the table knows, which expected_core takes as
// no refusal and no engine error.
struct FirstMessage {
  Kind kind = Kind::kNone;
  int status = DALMER_OK;
};

// The model may print several messages, but the host interface returns one status, so only the
// first counts: a header with both a bad mode and a bad width yields the mode error. The kind
// tells expected_core whether the call ended at the header, at the parameters or while decoding.
FirstMessage first_message(const std::string& printed) {
  struct Known {
    const char* text;
    Kind kind;
    int status;
  };
  namespace msg = dalmer::msg;
  static const Known known[] = {
      {msg::header_premature_end, Kind::kHeader, DALMER_ERROR_HEADER_TRUNCATED},
      {msg::header_format, Kind::kHeader, DALMER_ERROR_HEADER_FORMAT},
      {msg::header_size_format, Kind::kHeader, DALMER_ERROR_HEADER_SIZE_FORMAT},
      {msg::header_mode, Kind::kHeader, DALMER_ERROR_HEADER_MODE},
      {msg::header_width, Kind::kHeader, DALMER_ERROR_HEADER_WIDTH},
      {msg::bad_bits_per_pixel, Kind::kParameter, DALMER_ERROR_BITS_PER_PIXEL},
      {msg::bad_pixels_per_block, Kind::kParameter, DALMER_ERROR_PIXELS_PER_BLOCK},
      {msg::bad_pixels_per_scanline, Kind::kParameter, DALMER_ERROR_PIXELS_PER_SCANLINE},
      {msg::run_past_scanline, Kind::kEngine, DALMER_ERROR_RUN_PAST_SCANLINE},
      {msg::read_past_end, Kind::kEngine, DALMER_ERROR_READ_PAST_END},
  };
  for (const Known& k : known) {
    // rfind with position 0 tests only the start of the output, so a later message cannot match.
    // The added newline is the one puts() prints after the text.
    if (printed.rfind(std::string(k.text) + "\n", 0) == 0) return {k.kind, k.status};
  }
  return {};
}

bool arguments_valid(const dalmer_decode_params& p, const uint8_t* in, size_t in_size,
                     size_t capacity, bool have_out) {
  const uint32_t known = DALMER_RAW | DALMER_PREDICTIVE | DALMER_MSB_FIRST | DALMER_STOP_AFTER_PREFIX;
  if ((in == nullptr && in_size > 0) || (!have_out && capacity > 0)) return false;
  if (p.flags & ~known) return false;
  if (p.output_order < 0 || p.output_order > 3) return false;
  // The upper bound keeps the count times up to 8 planes within int64_t, which the products in
  // expected_core rely on.
  if (p.sample_count < -1 || p.sample_count > std::numeric_limits<int64_t>::max() / 8) return false;
  if (p.prefix < -1) return false;
  const bool raw = p.flags & DALMER_RAW;
  // With a header the width comes from the stream, so the caller may only leave it 0 or ask for
  // 32- or 64-bit byte planes. A raw width is not checked here; the model's parameter messages
  // cover it.
  if (!raw && p.bits_per_pixel != 0 && p.bits_per_pixel != 32 && p.bits_per_pixel != 64) return false;
  return true;
}

}  // namespace

namespace {

// The outcome of dalmer_decode with room for `capacity` bytes, but for the
// output, whose bytes go to place(offset, byte) in the order the decoder
// produces them.
template <class Place>
Outcome expected_core(const dalmer_decode_params& p, const uint8_t* in, size_t in_size, int64_t capacity,
                      Place place, int64_t* planes = nullptr) {
  Outcome e;
  // These values hold for every early return as well: -1 says that no bit position belongs to the
  // outcome, and 128 is reported even when nothing was decoded.
  e.result.error_bit = -1;
  e.result.blocks_per_reference = 128;
  if (!arguments_valid(p, in, in_size, size_t(std::min<int64_t>(capacity, 1)), true)) {
    e.status = DALMER_ERROR_INVALID_ARGUMENT;
    return e;
  }

  // The stream's form, as the host interface decides it.
  const bool raw = (p.flags & DALMER_RAW) != 0;
  int64_t P = 0;  // planes, 0 for plain samples
  bool stream_msb_first;
  int32_t width;
  int64_t header_bytes = 0;
  int64_t count = p.sample_count;
  Header h;
  if (raw) {
    P = (p.bits_per_pixel == 32 || p.bits_per_pixel == 64) ? p.bits_per_pixel / 8 : 0;
    stream_msb_first = (p.flags & DALMER_MSB_FIRST) != 0;
    width = P ? 8 : p.bits_per_pixel;
  } else {
    h = read_header(in, in_size);
    // A width given by the caller wins over the plane mark, so an unmarked stream can still be
    // taken as byte planes.
    P = p.bits_per_pixel ? p.bits_per_pixel / 8 : h.planes;
    stream_msb_first = h.msb_first;
    width = h.width;
    header_bytes = h.length;
    // The header counts coded samples, which for planes are single bytes, so the count is divided
    // by P: 400 declared with 4 planes is 100 samples. A count that does not divide is treated as
    // unknown and leads to the plane count refusal below. A count from the caller is never
    // replaced.
    if (count < 0 && h.declared >= 0) count = P ? (h.declared % P ? -1 : h.declared / P) : h.declared;
  }
  const int64_t sample_bytes = P ? P : width <= 8 ? 1 : width <= 16 ? 2 : 4;
  if (planes) *planes = P;
  int64_t wanted = count;
  // The smaller of count and prefix, or the prefix alone when no count is known: count 100 with
  // prefix 30 wants 30 samples. With neither, wanted stays negative and the capacity sets the
  // limit.
  if (p.prefix >= 0) wanted = count >= 0 && count < p.prefix ? count : p.prefix;
  const int64_t limit = wanted >= 0 ? wanted : capacity / sample_bytes;

  // One run of the model with the host's sample limit.
  const uint32_t mask = raw ? (KAPRO_RAW | ((p.flags & DALMER_PREDICTIVE) ? KAPRO_PREDICTIVE : 0u) |
                               ((p.flags & DALMER_MSB_FIRST) ? KAPRO_MSB_FIRST : 0u))
                            : 0u;
  const int32_t bits_argument = P ? int32_t(8 * P) : raw ? p.bits_per_pixel : 0;
  dalmer_model::ProcessState st;
  // For planes the model gets the exact count and not the prefix, since the count fixes where each
  // plane begins and a prefix still needs bytes from the last plane. An unknown count goes in as 0
  // and is refused further down.
  const dalmer_model::CallResult m =
      dalmer_model::decode(st, mask, bits_argument, raw ? p.pixels_per_block : 0,
                           raw ? p.pixels_per_scanline : 0, in, int64_t(in_size), nullptr,
                           P ? std::max<int64_t>(count, 0) : limit);
  const FirstMessage first = first_message(m.messages);

  // Refusals before anything is decoded, in the host interface's order.
  if (first.kind == Kind::kHeader) {
    // Each header error points at its field, except truncation, which points at the end of the
    // input, and a missing form, which points at bit 0.
    e.status = first.status;
    switch (first.status) {
      case DALMER_ERROR_HEADER_TRUNCATED: e.result.error_bit = 8 * int64_t(in_size); break;
      case DALMER_ERROR_HEADER_FORMAT: e.result.error_bit = 0; break;
      case DALMER_ERROR_HEADER_SIZE_FORMAT: e.result.error_bit = h.size_bit; break;
      case DALMER_ERROR_HEADER_MODE: e.result.error_bit = h.mode_bit; break;
      default: e.result.error_bit = h.width_bit; break;
    }
    return e;
  }
  // From here on the header has been accepted, so the refusals that follow still report its bytes
  // as read.
  e.result.bytes_read = size_t(header_bytes);
  if (first.kind == Kind::kParameter) {
    e.status = first.status;
    return e;
  }
  // Tested before the room for the output: without a count the planes cannot be placed, whatever
  // the capacity.
  if (P && count < 0) {
    e.status = DALMER_ERROR_PLANE_COUNT_UNKNOWN;
    return e;
  }
  // The division counts whole samples only, so 7 bytes of room hold one 4-byte sample. An unknown
  // wanted is -1 and passes; its overrun is found during the walk instead.
  if (wanted > capacity / sample_bytes) {
    e.status = DALMER_ERROR_OUTPUT_TOO_SMALL;
    return e;
  }
  const bool stop = (p.flags & DALMER_STOP_AFTER_PREFIX) && wanted >= 0;
  // Stopping after nothing succeeds with only the header read, before any interval figures are
  // filled in.
  if (stop && wanted == 0) return e;

  // The engine ran.  Walk the intervals the model decoded (each scanline
  // cut into pixels_per_reference samples and one last shorter interval) to
  // find where the host interface's run ends: at the interval that reaches
  // stop_after, else where the model's ended.
  e.result.pixels_per_reference = st.pixels_per_reference;
  e.result.blocks_per_reference = st.blocks_per_reference;
  // In samples as coded. A prefix of planes is complete only inside the last plane: 4 planes,
  // count 100 and prefix 10 stop at 3 * 100 + 10 = 310. For plain samples of unknown number, limit
  // + 1 finds the first interval that no longer fits; the test against kNever keeps that sum from
  // overflowing.
  const int64_t stop_after = P ? (stop ? (P - 1) * count + wanted : kNever)
                               : (stop ? wanted : wanted < 0 && limit < kNever ? limit + 1 : kNever);
  const int64_t scanline = raw ? p.pixels_per_scanline : h.scanline;
  const std::vector<int64_t>& ends = m.interval_end_bits;
  int64_t decoded = 0, line = 0;
  size_t intervals = 0;  // decoded by the host interface's run
  bool stopped = false;
  int64_t stop_length = 0;
  for (; intervals < ends.size() && !stopped; ++intervals) {
    // The position restarts at 0 with each scanline, so the lengths repeat per line: with 8192
    // samples per reference, a scanline of 10000 is cut into 8192 and 1808.
    const int64_t length = std::min<int64_t>(st.pixels_per_reference, scanline - line);
    line = line + length == scanline ? 0 : line + length;
    decoded += length;
    // The interval that reaches the stop is decoded whole and counted: the loop still increments
    // intervals before its condition ends it, so ends[intervals - 1] is that interval's end.
    if (decoded >= stop_after) {
      stopped = true;
      stop_length = length;
    }
  }
  const int64_t end_bits = intervals ? ends[intervals - 1] : 0;
  const int64_t start_bits = intervals > 1 ? ends[intervals - 2] : 0;  // of the last interval
  // The ends count bits after the header. A partly used byte counts as read: a 3-byte header and
  // 17 bits make 6 bytes, but never more than the input has.
  e.result.bytes_read = size_t(std::min<int64_t>(int64_t(in_size), header_bytes + (end_bits + 7) / 8));
  e.result.pixels_to_process = stopped ? int32_t(stop_length) : st.pixels_to_process;
  // A stop that the caller asked for is not a full buffer, so the flag is cleared even if the
  // model, which ran on, had set it.
  e.result.output_buffer_full = stopped && stop ? 0 : st.output_buffer_full;

  // The stop is looked at first, because an engine error behind it lies in intervals the host
  // interface never decodes.
  if (stopped) {
    if (!P && wanted < 0) {
      e.status = DALMER_ERROR_OUTPUT_TOO_SMALL;
      // Points at the start of the interval that did not fit, whereas the engine and short stream
      // errors point at the end of the last one decoded.
      e.result.error_bit = 8 * header_bytes + start_bits;
    }
  } else if (first.kind == Kind::kEngine) {
    e.status = first.status;
    e.result.error_bit = 8 * header_bytes + end_bits;
  } else if (count >= 0 && decoded < (P ? P : 1) * count) {
    // The stream ended without an error but before the known count, which for planes means count
    // bytes in every plane.
    e.status = DALMER_ERROR_STREAM_TOO_SHORT;
    e.result.error_bit = 8 * header_bytes + end_bits;
  }

  // The samples: what the model wrote, in the output order, or the plane
  // bytes placed by the exact count.
  const std::vector<uint8_t>& bytes = m.engine_output;
  const bool output_msb_first = p.output_order == DALMER_ORDER_MSB_FIRST   ? true
                                : p.output_order == DALMER_ORDER_LSB_FIRST ? false
                                : p.output_order == DALMER_ORDER_NATIVE    ? native_msb_first()
                                                                           : stream_msb_first;
  if (!P) {
    const bool swap = output_msb_first != stream_msb_first;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const size_t in_sample = i % size_t(sample_bytes);
      // Mirrors the position within the sample: with 4-byte samples, offset 5 is byte 1 of its
      // sample and takes its value from offset 6.
      const size_t from = swap ? i - in_sample + size_t(sample_bytes) - 1 - in_sample : i;
      place(i, bytes[from]);
    }
    e.result.bytes_written = bytes.size();
    e.result.samples_written = int64_t(bytes.size()) / sample_bytes;
  } else {
    const bool reverse = output_msb_first != stream_msb_first;
    for (size_t t = 0; t < bytes.size(); ++t) {
      // The planes come one after another, each count bytes long. With count 100, byte 230 is
      // sample 30 of plane 2; with 4 planes it goes to offset 122, or to 121 when the byte order
      // is reversed.
      const int64_t plane = int64_t(t) / count, sample = int64_t(t) % count;
      // The model decodes every plane in full, so each one carries bytes past the prefix, and
      // those are not delivered.
      if (sample >= wanted) continue;
      place(size_t(sample * P + (reverse ? P - 1 - plane : plane)), bytes[t]);
      // Counts bytes of unfinished samples too, so after an error this can exceed samples_written
      // times P.
      ++e.result.bytes_written;
    }
    // The last interval may run past the count, hence the cap. A sample is whole only once its
    // byte in the last plane is there: 310 of 400 bytes give 10 samples, while 299 give none.
    const int64_t placed = std::min<int64_t>(decoded, P * count);
    e.result.samples_written = std::max<int64_t>(0, std::min(wanted, placed - (P - 1) * count));
  }
  return e;
}

}  // namespace

Outcome expected_decode(const dalmer_decode_params& p, const uint8_t* in, size_t in_size,
                        const std::vector<uint8_t>& before) {
  // Starts from the caller's buffer, so bytes the decoder must leave alone are compared as well.
  std::vector<uint8_t> out = before;
  Outcome e = expected_core(p, in, in_size, int64_t(before.size()), [&out](size_t i, uint8_t b) { out[i] = b; });
  e.out = std::move(out);
  return e;
}

Outcome expected_stream_decode(const dalmer_decode_params& p, bool planes_in_stream_order, const uint8_t* in,
                               size_t in_size) {
  // Plain samples and planes in stream order leave in the order they are
  // placed; whole byte-plane samples leave as far as they are whole.
  std::vector<uint8_t> in_order;
  std::vector<std::pair<size_t, uint8_t>> placed;
  int64_t P = 0;
  // The capacity is unbounded, because a streamed output has no total size to run out of. Each
  // byte is kept twice, in the order produced and with its offset, since P is known only after the
  // call.
  Outcome e = expected_core(
      p, in, in_size, std::numeric_limits<int64_t>::max(),
      [&](size_t i, uint8_t b) {
        in_order.push_back(b);
        placed.emplace_back(i, b);
      },
      &P);
  if (!P || planes_in_stream_order) {
    e.out = std::move(in_order);
  } else {
    // Cut to whole samples: plane bytes of samples that never became whole have offsets past this
    // size and are dropped below.
    e.out.assign(size_t(e.result.samples_written * P), 0);
    for (const auto& q : placed)
      if (q.first < e.out.size()) e.out[q.first] = q.second;
  }
  return e;
}

Outcome library_decode(dalmer_decoder* decoder, const dalmer_decode_params& params,
                       const uint8_t* in, size_t in_size, const std::vector<uint8_t>& before) {
  Outcome o;
  o.out = before;
  std::memset(&o.result, 0x5A, sizeof o.result);  // every field must be set
  // An empty buffer goes in as a null pointer with capacity 0, so that case does not depend on
  // what data() returns for an empty vector.
  o.status = dalmer_decode(decoder, &params, in, in_size, o.out.empty() ? nullptr : o.out.data(),
                           o.out.size(), &o.result);
  return o;
}

// Returns one line per difference, and an empty string when the outcomes agree. Output bytes are
// compared only over the length both have; the overload for piecewise runs reports unequal
// lengths.
std::string compare(const Outcome& got, const Outcome& want) {
  std::string d;
  auto field = [&d](const char* name, long long g, long long w) {
    if (g != w) d += "  " + std::string(name) + ": library " + std::to_string(g) + ", expected " + std::to_string(w) + "\n";
  };
  field("status", got.status, want.status);
  field("bytes_read", (long long)got.result.bytes_read, (long long)want.result.bytes_read);
  field("bytes_written", (long long)got.result.bytes_written, (long long)want.result.bytes_written);
  field("samples_written", got.result.samples_written, want.result.samples_written);
  field("error_bit", got.result.error_bit, want.result.error_bit);
  field("pixels_per_reference", got.result.pixels_per_reference, want.result.pixels_per_reference);
  field("blocks_per_reference", got.result.blocks_per_reference, want.result.blocks_per_reference);
  field("pixels_to_process", got.result.pixels_to_process, want.result.pixels_to_process);
  field("output_buffer_full", got.result.output_buffer_full, want.result.output_buffer_full);
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < std::min(got.out.size(), want.out.size()); ++i) {
    if (got.out[i] != want.out[i] && differing++ == 0) first = i;
  }
  if (differing) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  out: %zu bytes differ, the first at offset %zu (library 0x%02x, expected 0x%02x)\n",
                  differing, first, got.out[first], want.out[first]);
    d += buf;
  }
  return d;
}

// Puts the pieces' result into an Outcome to reuse the comparison above, then adds what only a
// piecewise run can get wrong.
std::string compare(const dalmer_pieces::Run& run, const dalmer_decode_result& r, const Outcome& want) {
  Outcome got;
  got.status = run.status;
  got.result = r;
  got.out = run.output;
  std::string d = compare(got, want);
  if (run.output.size() != want.out.size())
    d += "  delivered " + std::to_string(run.output.size()) + " bytes, expected " + std::to_string(want.out.size()) + "\n";
  if (run.stalled) d += "  the calls stopped making progress\n";
  return d;
}

Call random_call(const dalmer_gen::Case& c, uint64_t seed) {
  // The added constant gives seed 0 a nonzero state; a zero state would make the shifts below
  // return 0 forever. The call depends only on the case and the seed, so adding or moving a draw
  // changes what an existing seed replays.
  uint64_t x = seed * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull;
  auto below = [&x](uint64_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return n ? x % n : 0;
  };
  Call h;
  dalmer_decode_params& p = h.params;
  dalmer_decode_params_init(&p);
  const bool raw = (c.options_mask & KAPRO_RAW) != 0;
  const bool planes = c.bits_per_pixel == 32 || c.bits_per_pixel == 64;
  if (raw) {
    set_raw_stream(p, c.options_mask, c.bits_per_pixel, c.pixels_per_block, c.pixels_per_scanline);
  } else {
    // Flags for raw streams only: a header replaces them.
    p.flags = uint32_t(below(4)) * DALMER_PREDICTIVE;
    const uint64_t pick = below(20);
    // Byte-plane cases name their width in 16 of 20 draws and otherwise mostly leave it to the
    // header. Draws 17 and 18 force a plane width on any stream, including plain ones.
    p.bits_per_pixel = planes && pick < 16 ? c.bits_per_pixel : pick == 17 ? 32 : pick == 18 ? 64 : 0;
  }
  if (below(2)) p.flags |= DALMER_STOP_AFTER_PREFIX;
  p.output_order = int32_t(below(4));

  // Capped at 1 << 20 samples so that a case with a huge limit does not lead to huge buffers.
  const int64_t limit = std::max<int64_t>(0, std::min<int64_t>(c.out_pixels, 1 << 20));
  switch (below(20)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: break;  // -1
    case 8: case 9: case 10: case 11: case 12: p.sample_count = limit; break;
    // Spreads from 0 to twice the limit plus one, so that counts fall on both sides of it.
    case 13: case 14: case 15: case 16: p.sample_count = int64_t(below(uint64_t(2 * limit + 2))); break;
    case 17: p.sample_count = 0; break;
    // The largest count arguments_valid accepts.
    case 18: p.sample_count = INT64_MAX / 8; break;
    default: p.sample_count = int64_t(below(64)); break;
  }
  switch (below(10)) {
    case 0: case 1: case 2: case 3: case 4: case 5: break;  // -1
    case 6: case 7: case 8: p.prefix = int64_t(below(uint64_t(limit + 9))); break;
    default: p.prefix = 0; break;
  }

  // The capacity: around what the compatibility call's limit needs, or what
  // the header query says a full decode writes.
  const int64_t base = std::min<int64_t>(std::max<int64_t>(0, dalmer_gen::output_capacity_bytes(c)), 1 << 20);
  dalmer_stream_info info;
  // info is read only after the query has succeeded. An unknown or very large output size falls
  // back to base in case 6.
  const bool sized = !raw && dalmer_get_stream_info(c.bytes.data(), c.bytes.size(), &info) == DALMER_OK &&
                     info.output_bytes >= 0 && info.output_bytes <= (1 << 20);
  switch (below(8)) {
    case 0: case 1: h.capacity = size_t(base); break;
    // One byte short of base, where a last sample just fails to fit.
    case 2: h.capacity = size_t(base > 0 ? base - 1 : 0); break;
    case 3: h.capacity = size_t(base + int64_t(below(64)) + 1); break;
    case 4: h.capacity = size_t(2 * base + 16); break;
    case 5: h.capacity = size_t(below(4096)); break;
    case 6: h.capacity = sized ? size_t(info.output_bytes) : size_t(base); break;
    default: h.capacity = 0; break;
  }

  // Rarely, an argument the interface refuses.
  switch (below(100)) {
    case 0: p.flags |= 0x100u; break;
    case 1: p.output_order = 4; break;
    case 2: p.prefix = -2; break;
    // Only for streams with a header, since 16 is a valid raw width.
    case 3: if (!raw) p.bits_per_pixel = 16; break;
    default: break;
  }
  return h;
}

// Names every parameter of a call, so that a failure message is enough to rebuild it.
std::string describe(const dalmer_decode_params& p, size_t capacity) {
  char buf[240];
  std::snprintf(buf, sizeof buf,
                "flags 0x%x, bits_per_pixel %d, J %d, S %d, order %d, sample_count %lld, prefix %lld, capacity %zu",
                p.flags, p.bits_per_pixel, p.pixels_per_block, p.pixels_per_scanline, p.output_order,
                (long long)p.sample_count, (long long)p.prefix, capacity);
  return buf;
}

}  // namespace dalmer_host
