// stream_decoder.cpp - the stream decoder: coded bytes in pieces, samples out
// in pieces, in fixed memory, with the results of dalmer_decode on the
// whole input.
//
// The set-up and the end are dalmer_decode's own (plan_host_decode and
// finish_host_decode in entry_point.cpp), the intervals the engine's
// one-interval step (engine/interval_step.h), which decides every interval
// exactly as the one-shot decode would from the bytes that have arrived, or
// says that it needs more of them.  What is left here is where the bytes
// wait:
//
//  - The header: its first bytes (at most 8) until they settle it, or the
//    input ends inside it.
//  - The window: the coded bytes from the interval being decoded on, up to
//    the last byte taken, kWindowBytes at most.  An interval is tried once
//    the window holds 8 bytes for each of its samples (a well-formed
//    interval needs less), or, while the caller gives pieces of less than
//    8 KiB, as soon as a byte of it is there; after a try that needed more
//    input, once the window holds twice what it held then.  So bulk input
//    costs no failed tries, and a trickle no more than each interval's
//    decode twice over.  Bytes before the interval are dropped as room is
//    needed.
//  - Runs of zero bits: a corrupt interval can reach as far as the staged
//    input goes with fundamental-sequence codewords of any length, and no
//    window holds that.  When the window is full and its interval still
//    needs more, every run of kElidedRun zero bytes or more in it is left
//    out and kept as its length (a span ends before it, the next begins
//    after it; the engine's reader steps over it).  What remains of an
//    interval is bounded (kMaxSpans): every other field of a block is, and
//    each codeword leaves at most kElidedRun - 1 zero bytes and one span.
//  - The output: an interval's samples go straight to the caller when they
//    fit, else to `pending`, which the next calls drain.  Byte planes pass
//    through `pending` always; planes 0 to P - 2 of whole samples wait in
//    `held` for the last plane.
#include <dalmer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler.h"
#include "aligned_block.h"
#include "decoder_state.h"
#include "engine/interval_step.h"
#include "entry_point.h"
#include "stream_header.h"

namespace dalmer {
namespace {

constexpr int64_t kWindowBytes = 512 * 1024;
constexpr int64_t kElidedRun = 16;
// The first bytes of a piece read in place that the window holds once more
// (read_in_place): then a block that starts before the piece cannot reach
// past the window's bytes, and the reader leaves the window only for a
// block that starts in the piece.
constexpr int64_t kSeamBytes = dalmer::coded_input::kMaxBlockBytes + 64;
// The spans of a window whose runs are elided, all of them within one
// interval: at most one a codeword (128 blocks of at most 64), and one for
// each 17 bytes of the interval's other fields (128 blocks of an ID, a
// reference sample and 64 values of 32 bits), and a few at the edges.
constexpr int kMaxSpans = 16384;
static_assert(kMaxSpans >= 128 * 65 + 128 * (6 + 32 + 64 * 32) / (8 * (kElidedRun + 1)) + 16,
              "room for the spans of one interval");
// One interval of output: 8192 samples of 4 bytes, or of 8 byte planes.
constexpr int64_t kPendingBytes = int64_t(kMaxIntervalSamples) * 8;

}  // namespace
}  // namespace dalmer

using dalmer::coded_span;
using dalmer::interval_stepper;
using dalmer::step_outcome;

struct dalmer_stream_decoder {
  dalmer_decode_params params;
  bool params_valid = false;
  int status = DALMER_NEED_INPUT;  // what the last call returned
  bool planned = false;            // the header (or raw parameters) taken in
  bool decoded = false;            // no more intervals: engine_status says how it ended
  bool finished = false;           // the result is final: final_status
  bool ended = false;              // the end is flagged and all input taken
  int engine_status = DALMER_OK;
  int final_status = DALMER_OK;
  dalmer::decoder_state s;
  dalmer::host_plan plan;
  dalmer_decode_result result;
  dalmer::interval_cursor cursor;
  int64_t taken = 0;  // input bytes taken, the header's too

  uint8_t header[8];
  int header_size = 0;

  // The window: coded bytes (offsets after the header) from base up to
  // available, in spans at window[0, used).
  int64_t base = 0, available = 0, used = 0;
  coded_span one_span = {0, 0, nullptr};
  coded_span* spans = &one_span;
  int span_count = 1;
  coded_span* run_spans = nullptr;  // once runs are elided; kept until freed
  coded_span in_place[2];           // the window's span and the caller's piece
  bool input_changed = true;
  // When to try the next interval: once the window holds first_try bytes
  // after the cursor (1 when the caller gives small pieces), and after a
  // try that needed more input, twice what it held then.
  int64_t first_try = 0;
  int64_t retry_at = 0;
  bool small_pieces = false;
  size_t out_at_entry = 0;   // out.pos when the call began
  bool room_wanted = false;  // the next interval waits for the caller's room

  int64_t pending_size = 0, pending_pos = 0;
  int64_t bytes_written = 0, samples_written = 0;

  bool planes_in_stream_order = false;
  // Planes 0 to P - 2 of whole samples, as far as they are decoded: each
  // grows with its plane, up to the samples asked for.
  uint8_t* held[7] = {};
  int64_t held_room[7] = {};
  int64_t plane_next = 0;  // coded samples decoded so far

  bool stepper_built = false;
  alignas(interval_stepper) unsigned char stepper_storage[sizeof(interval_stepper)];

  void* allocation = nullptr;  // the block of dalmer_stream_decoder_new

  dalmer::engine_workspace workspace;
  alignas(64) uint8_t run_copy[dalmer::kTailBytes];
  alignas(64) uint8_t interval_bytes[dalmer::kMaxIntervalSamples];
  alignas(64) uint8_t pending[dalmer::kPendingBytes];
  alignas(64) uint8_t window[dalmer::kWindowBytes];

  interval_stepper& stepper() { return *std::launder(reinterpret_cast<interval_stepper*>(stepper_storage)); }

  void reset(const dalmer_decode_params* p);  // also releases what the stream holds
  int advance(dalmer_in_buffer& in, dalmer_out_buffer& out, bool end_of_input);

 private:
  void take(dalmer_in_buffer& in);
  void make_room(int64_t bytes);
  bool elide_runs();
  bool plan_stream();
  bool full() const;
  bool ready() const;
  DALMER_ALWAYS_INLINE bool deliver(dalmer_out_buffer& out);
  bool hold(int plane, int64_t samples);
  bool place_planes(int64_t count);
  void release_planes();
  void end_decoding(int status);
  bool finish();
  bool run_intervals(dalmer_out_buffer& out);
  bool read_in_place(dalmer_in_buffer& in, dalmer_out_buffer& out, bool end_of_input);
};

void dalmer_stream_decoder::release_planes() {
  for (int j = 0; j < 7; ++j) {
    std::free(held[j]);
    held[j] = nullptr;
    held_room[j] = 0;
  }
}

void dalmer_stream_decoder::reset(const dalmer_decode_params* p) {
  if (stepper_built) stepper().~interval_stepper();
  stepper_built = false;
  release_planes();
  if (p != nullptr) {
    params = *p;
  } else {
    dalmer_decode_params_init(&params);
  }
  params_valid = dalmer::decode_params_valid(params, DALMER_PLANES_IN_STREAM_ORDER);
  planes_in_stream_order = (params.flags & DALMER_PLANES_IN_STREAM_ORDER) != 0;
  params.flags &= ~DALMER_PLANES_IN_STREAM_ORDER;
  status = params_valid ? DALMER_NEED_INPUT : DALMER_ERROR_INVALID_ARGUMENT;
  planned = decoded = finished = ended = false;
  engine_status = final_status = DALMER_OK;
  s = dalmer::decoder_state(&workspace, nullptr, nullptr);
  plan = dalmer::host_plan{};
  std::memset(&result, 0, sizeof result);
  result.error_bit = -1;
  result.blocks_per_reference = dalmer::kBlocksPerReference;
  cursor = dalmer::interval_cursor{};
  taken = 0;
  header_size = 0;
  base = available = used = 0;
  one_span = {0, 0, window};
  spans = &one_span;
  span_count = 1;
  input_changed = true;
  first_try = retry_at = 0;
  pending_size = pending_pos = 0;
  bytes_written = samples_written = 0;
  plane_next = 0;
}

// Drops the window's bytes before the interval at the cursor, when fewer
// than `bytes` are free.
void dalmer_stream_decoder::make_room(int64_t bytes) {
  // (An interval that read zeros past the staged bytes can leave the cursor
  // past the bytes taken.)
  const int64_t keep = std::min(cursor.bit >> 3, available);
  if (dalmer::kWindowBytes - used >= bytes || keep <= base) return;
  // The first span kept, cut at `keep`.
  int first = 0;
  while (first < span_count && spans[first].pos + spans[first].length <= keep) ++first;
  int64_t dropped = 0;  // physical bytes before the cut
  if (first < span_count) {
    const int64_t cut = std::max<int64_t>(0, keep - spans[first].pos);
    dropped = (spans[first].bytes - window) + cut;
    spans[first].pos += cut;
    spans[first].length -= cut;
    spans[first].bytes += cut;
  } else {
    dropped = used;
  }
  std::memmove(window, window + dropped, size_t(used - dropped));
  used -= dropped;
  int n = 0;
  for (int i = first; i < span_count; ++i) {
    spans[n] = spans[i];
    spans[n].bytes -= dropped;
    ++n;
  }
  span_count = n;
  if (spans == &one_span && span_count == 0) {  // one span, all of it dropped
    one_span = {keep, 0, window};
    span_count = 1;
  }
  base = keep;
  input_changed = true;
}

// Takes what the stream can hold of the input: header bytes, window bytes,
// or after the last interval the bytes that say whether the input goes on
// past the decoded part (dalmer_decode's bytes_read needs no more).
void dalmer_stream_decoder::take(dalmer_in_buffer& in) {
  const uint8_t* src = static_cast<const uint8_t*>(in.src) + in.pos;
  int64_t n = int64_t(in.size - in.pos);
  if (n == 0) return;
  if (!planned && !(params.flags & DALMER_RAW)) {
    n = std::min<int64_t>(n, int64_t(sizeof header) - header_size);
    std::memcpy(header + header_size, src, size_t(n));
    header_size += int(n);
  } else if (decoded) {
    const int64_t wanted = plan.header_bytes + (s.bits_consumed + 7) / 8;
    n = std::min(n, std::max<int64_t>(0, wanted - taken));
  } else {
    make_room(n);
    n = std::min(n, dalmer::kWindowBytes - used);
    const coded_span* last = span_count > 0 ? &spans[span_count - 1] : nullptr;
    const bool extend = last != nullptr && last->pos + last->length == available && last->bytes + last->length == window + used;
    if (!extend && span_count == dalmer::kMaxSpans) n = 0;  // no room for another span: treated as full
    if (n == 0) return;
    if (extend) {
      spans[span_count - 1].length += n;
    } else {  // after an elided run (only spans elided runs leave have room for more than one)
      spans[span_count++] = {available, n, window + used};
    }
    std::memcpy(window + used, src, size_t(n));
    used += n;
    available += n;
    input_changed = true;
  }
  in.pos += size_t(n);
  taken += n;
}

// The window full and its interval wanting more: leaves out the runs of
// zero bytes.  False when nothing could be freed.
bool dalmer_stream_decoder::elide_runs() {
  if (run_spans == nullptr) {
    run_spans = static_cast<coded_span*>(std::malloc(sizeof(coded_span) * dalmer::kMaxSpans));
    if (run_spans == nullptr) return false;
  }
  // Reads every byte of the window in stream order (the runs already left
  // out read as zeros) and writes the bytes kept back from the start: the
  // writes never pass the reads, because pending zeros are written only
  // when fewer than kElidedRun lie before the next non-zero byte, and every
  // elided run alone is longer.
  coded_span* out = run_spans;
  int count = 0;
  int64_t write = 0;
  bool open = false;          // the last span out ends at `write`
  int64_t zeros = 0, zeros_at = 0;  // zero bytes read and not written yet, from stream offset zeros_at
  auto put_zeros = [&]() {
    if (zeros == 0) return true;
    if (zeros >= dalmer::kElidedRun) {
      open = false;
    } else {
      if (!open) {
        if (count == dalmer::kMaxSpans) return false;
        out[count++] = {zeros_at, 0, window + write};
        open = true;
      }
      std::memset(window + write, 0, size_t(zeros));
      write += zeros;
      out[count - 1].length += zeros;
    }
    zeros = 0;
    return true;
  };
  int64_t pos = base;
  for (int i = 0; i < span_count; ++i) {
    const coded_span sp = spans[i];
    if (sp.pos > pos) {  // an elided run
      if (zeros == 0) zeros_at = pos;
      zeros += sp.pos - pos;
    }
    for (int64_t k = 0; k < sp.length; ++k) {
      const uint8_t b = sp.bytes[k];
      if (b == 0) {
        if (zeros == 0) zeros_at = sp.pos + k;
        ++zeros;
        continue;
      }
      if (!put_zeros()) return false;
      if (!open) {
        if (count == dalmer::kMaxSpans) return false;
        out[count++] = {sp.pos + k, 0, window + write};
        open = true;
      }
      window[write++] = b;
      ++out[count - 1].length;
    }
    pos = sp.pos + sp.length;
  }
  if (available > pos) {
    if (zeros == 0) zeros_at = pos;
    zeros += available - pos;
  }
  if (!put_zeros()) return false;
  if (count == 0) out[count++] = {available, 0, window + write};
  const bool freed = write < used;
  used = write;
  spans = run_spans;
  span_count = count;
  input_changed = true;
  return freed;
}

// Reads the header once its bytes settle it, and sets the stream up as
// dalmer_decode does.  False while more header bytes are needed.
bool dalmer_stream_decoder::plan_stream() {
  const bool raw = (params.flags & DALMER_RAW) != 0;
  if (!raw && !ended && dalmer::parse_stream_header(header, header_size).missing_bytes > 0) return false;
  const int64_t size = raw ? 0 : header_size;
  const int planned_status = dalmer::plan_host_decode(s, params, raw ? nullptr : header, size, INT64_MAX, result, plan);
  planned = true;
  if (!plan.run) {
    decoded = finished = true;
    final_status = planned_status;
    return true;
  }
  new (stepper_storage) interval_stepper(s, workspace.tail, run_copy);
  stepper_built = true;
  first_try = 8 * int64_t(s.pixels_per_reference) + 64;
  retry_at = 0;
  // Header bytes past the header are the first coded bytes.
  const int64_t extra = header_size - plan.header_bytes;
  if (extra > 0) {
    std::memcpy(window, header + plan.header_bytes, size_t(extra));
    used = available = extra;
    one_span = {0, extra, window};
  }
  input_changed = true;
  return true;
}

// The window holds no byte before the interval and has no room for more.
bool dalmer_stream_decoder::full() const {
  return (used == dalmer::kWindowBytes || span_count == dalmer::kMaxSpans) &&
         std::min(cursor.bit >> 3, available) <= base;
}

bool dalmer_stream_decoder::ready() const {
  return available - (cursor.bit >> 3) >= std::max(small_pieces ? 1 : first_try, retry_at) || ended || full();
}

// Room in held plane `plane` for its first `samples` samples.
bool dalmer_stream_decoder::hold(int plane, int64_t samples) {
  if (samples <= held_room[plane]) return true;
  const int64_t room = std::max<int64_t>(samples, std::max<int64_t>(2 * held_room[plane], 65536));
  const int64_t grown = std::min(room, plan.wanted);
  if (uint64_t(grown) > SIZE_MAX) return false;
  void* p = std::realloc(held[plane], size_t(grown));
  if (p == nullptr) return false;
  held[plane] = static_cast<uint8_t*>(p);
  held_room[plane] = grown;
  return true;
}

// The plane bytes of the interval just decoded: in stream order to pending,
// or held, or with the last plane as whole samples to pending.  False when
// the held planes cannot grow.
bool dalmer_stream_decoder::place_planes(int64_t count) {
  const int P = plan.planes;
  const int64_t N = plan.count, prefix = plan.wanted;
  const uint8_t* src = interval_bytes;
  uint8_t* dst = pending + pending_size;
  for (int64_t i = 0; i < count && N > 0;) {
    // The run of this interval's bytes that stays within one plane.
    const int64_t t = plane_next + i;
    const int64_t plane = t / N, sample = t % N;
    const int64_t run = std::min(count - i, N - sample);
    if (plane < P && sample < prefix) {
      const int64_t placed = std::min(run, prefix - sample);
      if (planes_in_stream_order) {
        std::memcpy(dst, src + i, size_t(placed));
        dst += placed;
      } else if (plane < P - 1) {
        if (!hold(int(plane), sample + placed)) return false;
        std::memcpy(held[plane] + sample, src + i, size_t(placed));
      } else {
        for (int64_t k = 0; k < placed; ++k, dst += P) {
          for (int j = 0; j < P - 1; ++j) dst[plan.reverse ? P - 1 - j : j] = held[j][sample + k];
          dst[plan.reverse ? 0 : P - 1] = src[i + k];
        }
      }
      bytes_written += placed;
    }
    i += run;
  }
  plane_next += count;
  pending_size = dst - pending;
  // Sample s is whole once plane P - 1 has reached it.
  const int64_t last_plane = plane_next - int64_t(P - 1) * N;
  samples_written = last_plane <= 0 ? 0 : std::min(last_plane, prefix);
  return true;
}

// The interval just decoded: its samples to the caller or to pending.
// False when byte planes cannot be held.
DALMER_ALWAYS_INLINE bool dalmer_stream_decoder::deliver(dalmer_out_buffer& out) {
  interval_stepper& st = stepper();
  const int64_t count = st.write_count();
  if (count == 0) return true;
  if (plan.planes) {
    st.write(interval_bytes);
    return place_planes(count);
  }
  const int64_t bytes = count * plan.sample_bytes;
  if (int64_t(out.size - out.pos) >= bytes) {
    st.write(static_cast<uint8_t*>(out.dst) + out.pos);
    out.pos += size_t(bytes);
  } else {
    st.write(pending);
    pending_size = bytes;
  }
  bytes_written += bytes;
  samples_written += count;
  return true;
}

void dalmer_stream_decoder::end_decoding(int status) {
  decoded = true;
  engine_status = status;
}

// The result, once the input shows how much of it dalmer_decode would have
// read.  False while that needs more input.
bool dalmer_stream_decoder::finish() {
  const int64_t read = plan.header_bytes + (s.bits_consumed + 7) / 8;
  if (!ended && taken < read) return false;
  final_status = dalmer::finish_host_decode(s, plan, taken, engine_status, bytes_written, samples_written, result);
  finished = true;
  release_planes();
  return true;
}

namespace {
constexpr int kGoOn = 1;  // advance: call again
constexpr size_t kSmallPiece = 8192;
}

// Decodes intervals while the window settles them.  True when the caller's
// loop must look at the output or the end: an interval went to pending, or
// decoding is over.
bool dalmer_stream_decoder::run_intervals(dalmer_out_buffer& out) {
  interval_stepper& st = stepper();
  while (ready()) {
    // Samples go to pending only when even an empty call's room cannot hold
    // the interval; otherwise the caller is asked for room first.
    if (!plan.planes && out.pos > out_at_entry &&
        st.next_write_count(cursor) * plan.sample_bytes > int64_t(out.size - out.pos))
      return room_wanted = true;
    if (input_changed) {
      st.set_input({spans, span_count, available, ended});
      input_changed = false;
    }
    const int64_t start = cursor.bit;
    switch (st.step(cursor)) {
      case step_outcome::interval:
        if (!deliver(out)) {
          end_decoding(DALMER_ERROR_OUT_OF_MEMORY);
          return true;
        }
        retry_at = 0;
        // The next try once twice this interval's bytes are there, or 8 a
        // sample, whichever is less.
        first_try = std::min(8 * int64_t(s.pixels_per_reference), 2 * ((cursor.bit - start) >> 3)) + 64;
        if (s.samples_decoded >= s.stop_after) {
          s.stopped = true;
          end_decoding(DALMER_OK);
          return true;
        }
        if (pending_size > pending_pos) return true;
        continue;
      case step_outcome::end_of_input:
        end_decoding(DALMER_OK);
        return true;
      case step_outcome::run_past_scanline:
        end_decoding(DALMER_ERROR_RUN_PAST_SCANLINE);
        return true;
      case step_outcome::read_past_end:
        end_decoding(DALMER_ERROR_READ_PAST_END);
        return true;
      case step_outcome::need_input:
        break;
    }
    // The interval needs bytes that have not arrived.
    if (ended) {  // cannot happen: with the end known every interval is settled
      end_decoding(DALMER_ERROR_READ_PAST_END);
      return true;
    }
    retry_at = 2 * (available - (cursor.bit >> 3)) + 1;
    if (full() && !elide_runs()) {
      end_decoding(DALMER_ERROR_OUT_OF_MEMORY);
      return true;
    }
    return false;
  }
  return false;
}

// Decodes from the caller's piece where it lies, as a span after the
// window's: bulk input is not copied.  Afterwards the window keeps the bytes
// from the interval on: when the output stopped the run, of the piece only
// what was read (the rest stays with the caller, who gives it again); when
// the interval needs more input, all of it, so that every byte is taken.
bool dalmer_stream_decoder::read_in_place(dalmer_in_buffer& in, dalmer_out_buffer& out, bool end_of_input) {
  make_room(dalmer::kWindowBytes);  // the bytes before the interval go
  const uint8_t* src = static_cast<const uint8_t*>(in.src) + in.pos;
  const int64_t n = int64_t(in.size - in.pos);
  const int64_t m = std::min(n, dalmer::kWindowBytes - used);
  const int64_t start = available;
  in_place[0] = one_span;
  in_place[1] = {start, m, src};
  // The piece's first bytes also after the window's, when they follow them
  // there and the interval at the cursor starts in the window: the reader
  // then goes from the window straight to the piece (the piece's span holds
  // every byte from its start on), where it would otherwise read the blocks
  // around the seam from a copy of them.
  const int64_t seam = std::min(m, dalmer::kSeamBytes);
  if (seam > 0 && (cursor.bit >> 3) < start && used + seam <= dalmer::kWindowBytes &&
      one_span.pos + one_span.length == start && one_span.bytes + one_span.length == window + used) {
    std::memcpy(window + used, src, size_t(seam));
    in_place[0].length += seam;
  }
  spans = in_place;
  span_count = 2;
  available += m;
  const bool was_ended = ended;
  if (end_of_input && m == n) ended = true;
  input_changed = true;
  const bool events = run_intervals(out);

  spans = &one_span;
  span_count = 1;
  const int64_t keep = std::min(cursor.bit >> 3, available);
  // The piece's bytes taken: all of them but where the output stopped the
  // run, those before the interval.
  const int64_t taken_here = decoded || !events ? m : std::max<int64_t>(0, keep - start);
  if (taken_here < m) {
    available = start + taken_here;
    ended = was_ended;
  }
  const int64_t first = decoded ? available : std::min(keep, available);  // the first byte kept
  if (first >= start) {
    used = 0;
  } else if (first > base) {
    std::memmove(window, window + (first - base), size_t(used - (first - base)));
    used -= first - base;
  }
  base = std::max(base, first);
  const int64_t from = std::max(first, start);
  std::memcpy(window + used, src + (from - start), size_t(available - from));
  used += available - from;
  one_span = {base, used, window};
  input_changed = true;
  in.pos += size_t(taken_here);
  taken += taken_here;
  return events;
}

int dalmer_stream_decoder::advance(dalmer_in_buffer& in, dalmer_out_buffer& out, bool end_of_input) {
  // A caller that gives small pieces gets every interval as soon as its
  // bytes are there; one that gives large ones gets no try that fails.
  small_pieces = in.size - in.pos < kSmallPiece;
  const auto take_all = [&]() {
    take(in);
    if (end_of_input && in.pos == in.size && !ended) {
      ended = true;
      input_changed = true;
    }
  };
  if (!planned) {
    take_all();
    if (plan_stream()) return kGoOn;
    return in.pos < in.size ? kGoOn : DALMER_NEED_INPUT;
  }
  if (decoded) {
    take_all();
    return finish() ? kGoOn : DALMER_NEED_INPUT;
  }
  // Input is taken only when the window holds too little to go on: the
  // window stays small when the output, not the input, sets the pace.
  bool events;
  if (!ready() && in.pos < in.size && spans == &one_span) {
    events = read_in_place(in, out, end_of_input);
  } else {
    if (!ready()) take_all();
    if (end_of_input && in.pos == in.size && !ended) {
      ended = true;
      input_changed = true;
    }
    events = run_intervals(out);
  }
  if (room_wanted) {
    room_wanted = false;
    return DALMER_NEED_OUTPUT;
  }
  if (events) return kGoOn;
  return in.pos < in.size ? kGoOn : DALMER_NEED_INPUT;
}

// The block of dalmer_stream_decoder_new: room to align the decoder (malloc
// aligns to less than its 64-byte members ask for).
constexpr size_t kDecoderBlockBytes = dalmer::aligned_block_bytes<dalmer_stream_decoder>();
static_assert(kDecoderBlockBytes <= DALMER_STREAM_DECODER_BYTES, "the header states the size");
static_assert(sizeof(coded_span) * dalmer::kMaxSpans <= DALMER_STREAM_DECODER_RUN_BYTES, "the header states the size");

namespace {

bool buffers_valid(const dalmer_in_buffer* in, const dalmer_out_buffer* out) {
  return in != nullptr && out != nullptr && in->pos <= in->size && out->pos <= out->size &&
         (in->src != nullptr || in->size == 0) && (out->dst != nullptr || out->size == 0);
}

}  // namespace

extern "C" {

DALMER_API dalmer_stream_decoder* dalmer_stream_decoder_new(void) {
  void* block = std::malloc(kDecoderBlockBytes);
  if (block == nullptr) return nullptr;
  dalmer_stream_decoder* d = dalmer::construct_in_block<dalmer_stream_decoder>(block);
  d->allocation = block;
  d->reset(nullptr);
  return d;
}

DALMER_API void dalmer_stream_decoder_free(dalmer_stream_decoder* decoder) {
  if (decoder == nullptr) return;
  decoder->reset(nullptr);
  std::free(decoder->run_spans);
  void* block = decoder->allocation;
  decoder->~dalmer_stream_decoder();
  std::free(block);
}

DALMER_API int dalmer_stream_decoder_reset(dalmer_stream_decoder* decoder, const dalmer_decode_params* params) {
  if (decoder == nullptr) return DALMER_ERROR_INVALID_ARGUMENT;
  decoder->reset(params);
  return decoder->params_valid ? DALMER_OK : DALMER_ERROR_INVALID_ARGUMENT;
}

DALMER_API int dalmer_stream_decode(dalmer_stream_decoder* decoder, dalmer_in_buffer* in,
                                    dalmer_out_buffer* out, int end_of_input) {
  if (decoder == nullptr || !buffers_valid(in, out)) return DALMER_ERROR_INVALID_ARGUMENT;
  dalmer_stream_decoder& d = *decoder;
  if (!d.params_valid) return DALMER_ERROR_INVALID_ARGUMENT;
  if (d.finished && d.pending_pos == d.pending_size) return d.status = d.final_status;
  if (d.ended && in->pos < in->size) return DALMER_ERROR_INVALID_ARGUMENT;  // input after the end
  d.out_at_entry = out->pos;
  for (;;) {
    const int64_t n = std::min<int64_t>(d.pending_size - d.pending_pos, int64_t(out->size - out->pos));
    if (n > 0) {
      std::memcpy(static_cast<uint8_t*>(out->dst) + out->pos, d.pending + d.pending_pos, size_t(n));
      d.pending_pos += n;
      out->pos += size_t(n);
    }
    if (d.pending_pos < d.pending_size) return d.status = DALMER_NEED_OUTPUT;
    d.pending_size = d.pending_pos = 0;
    if (d.finished) return d.status = d.final_status;
    const int r = d.advance(*in, *out, end_of_input != 0);
    if (r != kGoOn) return d.status = r;
  }
}

DALMER_API int dalmer_stream_decoder_result(const dalmer_stream_decoder* decoder, dalmer_decode_result* result) {
  if (decoder == nullptr || result == nullptr) return DALMER_ERROR_INVALID_ARGUMENT;
  const dalmer_stream_decoder& d = *decoder;
  *result = d.result;
  if (!d.finished) {
    result->bytes_read = size_t(d.taken);
    result->bytes_written = size_t(d.bytes_written);
    result->samples_written = d.samples_written;
    if (d.planned) {
      result->pixels_per_reference = d.s.pixels_per_reference;
      result->blocks_per_reference = d.s.blocks_per_reference;
      result->pixels_to_process = d.s.pixels_to_process;
      result->output_buffer_full = d.s.output_buffer_full;
    }
  }
  return d.status;
}

}  // extern "C"
