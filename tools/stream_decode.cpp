// stream_decode.cpp - decoding in pieces (see stream_decode.h).
#include "stream_decode.h"

#include <dalmer.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "buffer.h"
#include "interval_layout.h"
#include "messages.h"
#include "progress.h"
#include "scratch_file.h"
#include "stream_header_info.h"

namespace kapro_cli {

namespace {

constexpr int64_t kPiece = int64_t(1) << 18;  // input read, and output room, a call
// Input kept before the position: a stream that ends before the bytes the
// decoder took (its window, 512 KiB, and a piece) is followed from where it
// ended.
constexpr int64_t kKeep = int64_t(1) << 20;

// The input as pieces, with the last kKeep bytes kept for a step back.
class PieceInput {
 public:
  explicit PieceInput(InputReader& in) : in_(in) {}

  bool open() {
    if (buf_.resize(kKeep + 2 * kPiece)) return true;
    error_line(in_.name(), "out of memory");
    return false;
  }
  // At least `want` bytes from the position, fewer only at the end of the
  // input.  False after printing a read error.
  bool fill(int64_t want) {
    if (end_ - pos_ >= want || eof_) return true;
    const int64_t keep_from = std::max<int64_t>(0, pos_ - kKeep);
    std::memmove(buf_.data(), buf_.data() + keep_from, size_t(end_ - keep_from));
    base_ += keep_from;
    pos_ -= keep_from;
    end_ -= keep_from;
    while (end_ - pos_ < want && end_ < int64_t(buf_.size())) {
      const int64_t r = in_.read(buf_.data() + end_, int64_t(buf_.size()) - end_);
      if (r < 0) return false;
      if (r == 0) {
        eof_ = true;
        break;
      }
      end_ += r;
    }
    return true;
  }
  const uint8_t* data() const { return buf_.data() + pos_; }
  int64_t available() const { return end_ - pos_; }
  bool eof() const { return eof_; }
  void advance(int64_t n) { pos_ += n; }
  int64_t offset() const { return base_ + pos_; }
  // Back (or on) to `offset`; false when it is no longer held.
  bool seek(int64_t offset) {
    if (offset < base_ || offset > base_ + end_) return false;
    pos_ = offset - base_;
    return true;
  }

 private:
  InputReader& in_;
  Buffer buf_;
  int64_t base_ = 0;  // input offset of buf_[0]
  int64_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// Where decoded bytes go: the output, nowhere (-t), or the scratch file of
// byte planes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(const uint8_t* data, int64_t n) = 0;
};

class OutputSink : public Sink {
 public:
  explicit OutputSink(OutputWriter* out) : out_(out) {}
  bool write(const uint8_t* data, int64_t n) override { return out_ == nullptr || n == 0 || out_->write(data, n); }

 private:
  OutputWriter* out_;
};

// A stream's samples whole, in memory (WholeStreams).
class MemorySink : public Sink {
 public:
  MemorySink(const std::string& name, Buffer& to) : name_(name), to_(to) {}
  bool write(const uint8_t* data, int64_t n) override {
    if (n == 0) return true;
    const int64_t have = int64_t(to_.size());
    if (have + n > int64_t(to_.capacity()) && !to_.reserve(std::max(have + n, 2 * have)) &&
        !to_.reserve(have + n)) {
      error_line(name_, "out of memory for " + std::to_string(have + n) + " bytes of decoded samples");
      return false;
    }
    std::memcpy(to_.data() + have, data, size_t(n));
    return to_.resize(have + n);
  }

 private:
  const std::string name_;
  Buffer& to_;
};

struct StreamDecoderFree {
  void operator()(dalmer_stream_decoder* d) const { dalmer_stream_decoder_free(d); }
};

dalmer_stream_decoder* thread_stream_decoder() {
  thread_local std::unique_ptr<dalmer_stream_decoder, StreamDecoderFree> decoder(dalmer_stream_decoder_new());
  return decoder.get();
}

// One stream from the input's position: the coded samples of s (after the
// header for byte planes and raw streams), `count` exactly (-1: none known)
// or the first `prefix` (-1: all), stopping at the stream's end when
// `stop`.  The decoded bytes go to `sink`.
struct Decoded {
  int status = DALMER_OK;
  dalmer_decode_result result{};
};

bool decode_in_pieces(const std::string& name, PieceInput& src, const StreamLayout& s, int64_t count,
                      int64_t prefix, int order, bool stop, Sink& sink, Decoded& d) {
  const dalmer_decode_params p = decode_params(s, count, prefix, order, stop);
  if (s.as_raw()) {
    if (!src.fill(s.header_bytes)) return false;
    src.advance(std::min<int64_t>(s.header_bytes, src.available()));
  }
  dalmer_stream_decoder* decoder = thread_stream_decoder();
  if (decoder == nullptr || dalmer_stream_decoder_reset(decoder, &p) != DALMER_OK) {
    d.status = decoder == nullptr ? DALMER_ERROR_OUT_OF_MEMORY : DALMER_ERROR_INVALID_ARGUMENT;
    return true;
  }
  Buffer room;
  if (!room.resize(kPiece)) {
    error_line(name, "out of memory");
    return false;
  }
  progress::set_phase("decoding");
  int status = DALMER_NEED_INPUT;
  while (status < 0) {
    if (!src.fill(kPiece)) return false;
    dalmer_in_buffer in = {src.data(), size_t(src.available()), 0};
    dalmer_out_buffer out = {room.data(), room.size(), 0};
    status = dalmer_stream_decode(decoder, &in, &out, src.eof() ? 1 : 0);
    src.advance(int64_t(in.pos));
    if (!sink.write(room.data(), int64_t(out.pos))) return false;
  }
  d.status = status;
  dalmer_stream_decoder_result(decoder, &d.result);
  if (s.as_raw()) d.result.bytes_read += size_t(s.header_bytes);
  return true;
}

// The messages of a stream that failed.  True when it went well.
bool judge(const std::string& name, const StreamLayout& s, const Decoded& d, const std::string& short_text) {
  if (d.status == DALMER_OK) return true;
  if (d.status == DALMER_ERROR_STREAM_TOO_SHORT) {
    error_line(name, "the stream holds " + std::to_string(d.result.samples_written) + short_text);
    return false;
  }
  error_line(name, failure_text(s, d.status, d.result));
  return false;
}

// Plain samples, to `sink`.
bool plain_stream(const std::string& name, PieceInput& src, const StreamLayout& s, int64_t samples, int order,
                  bool multi, Sink& sink, int64_t& written, int64_t& stream_end) {
  if (samples >= 0 && s.declared >= 0 && samples > s.declared) {
    error_line(name, "--samples asks for " + std::to_string(samples) + ", the header declares " +
                         std::to_string(s.declared));
    return false;
  }
  const bool stop = multi && s.declared >= 0 && samples < 0;
  const int64_t start = src.offset();
  Decoded d;
  if (!decode_in_pieces(name, src, s, s.declared, samples, order, stop, sink, d)) return false;
  if (!judge(name, s, d, " samples, its header declares " + std::to_string(s.declared))) return false;
  written = d.result.samples_written;
  if (samples >= 0 && written < samples) {
    error_line(name, "the stream holds " + count_text(written, 0) + ", --samples asks for " +
                         std::to_string(samples));
    return false;
  }
  stream_end = stop ? start + int64_t(d.result.bytes_read) : -1;
  return true;
}

// Byte planes, through the scratch file, then interleaved to the output
// (swap: the other byte order); with no output, decoded and checked only.
bool plane_stream(const std::string& name, PieceInput& src, const StreamLayout& s, int64_t samples, bool multi,
                  bool swap, OutputWriter* out, int64_t& written, int64_t& stream_end) {
  const int p = s.planes;
  const int64_t start = src.offset();
  stream_end = -1;
  ScratchFile scratch;
  struct ScratchSink : Sink {
    ScratchFile* file;
    bool write(const uint8_t* data, int64_t n) override { return file->write(data, n); }
  } to_scratch;
  to_scratch.file = &scratch;
  OutputSink nowhere(nullptr);
  Sink* planes = &nowhere;
  if (out != nullptr) {
    if (!scratch.open(name, "its byte planes")) return false;
    planes = &to_scratch;
  }
  int64_t per_plane;
  Decoded d;
  if (s.declared >= 0) {
    if (s.declared % p != 0) {
      error_line(name, "the header declares " + std::to_string(s.declared) + " plane samples, no whole number of " +
                           std::to_string(p) + "-byte samples");
      return false;
    }
    per_plane = s.declared / p;
    if (samples > per_plane) {
      error_line(name, "--samples asks for " + std::to_string(samples) + ", the header declares " +
                           std::to_string(per_plane));
      return false;
    }
    const bool stop = multi && samples < 0;
    if (!decode_in_pieces(name, src, s, s.declared, -1, DALMER_ORDER_STREAM, stop, *planes, d)) return false;
    if (!judge(name, s, d,
               " plane samples, its header declares " + std::to_string(s.declared) + " (" + count_text(per_plane, p) +
                   ")"))
      return false;
    if (stop) stream_end = start + int64_t(d.result.bytes_read);
  } else {
    const int64_t limit =
        samples >= 0 && samples <= (INT64_MAX / 16) / p ? p * samples + interval_length(s.scanline, s.block) : -1;
    if (!decode_in_pieces(name, src, s, -1, limit, DALMER_ORDER_STREAM, false, *planes, d)) return false;
    if (!judge(name, s, d, "")) return false;
    const int64_t held = d.result.samples_written;
    if (held == limit) {
      error_line(name, "--samples " + std::to_string(samples) +
                           " cannot be the count of these byte planes, which hold more; byte planes decode only with "
                           "their exact count");
      return false;
    }
    const int64_t lo = (fewest_coded(held, s.scanline, s.block) + p - 1) / p, hi = held / p;
    const std::string range = lo == hi ? "exactly " + count_text(lo, p)
                                       : "from " + std::to_string(lo) + " to " + count_text(hi, p);
    if (lo > hi) {
      error_line(name, "its " + std::to_string(held) + " plane samples make no whole number of " +
                           std::to_string(p) + "-byte samples");
      return false;
    }
    if (samples >= 0 && (samples < lo || samples > hi)) {
      error_line(name, "--samples " + std::to_string(samples) + " cannot be the count of these byte planes, which hold " +
                           range + "; byte planes decode only with their exact count");
      return false;
    }
    if (samples < 0 && lo != hi) {
      error_line(name, "byte planes decode only with their exact sample count, which this stream does not state: "
                       "give it with --samples (the planes hold " + range + ")");
      return false;
    }
    per_plane = samples >= 0 ? samples : lo;
  }
  written = samples >= 0 ? samples : per_plane;
  if (out == nullptr) return true;

  // Sample i of plane j is byte j of output sample i.
  progress::set_phase("writing");
  constexpr int64_t kChunk = int64_t(1) << 15;  // samples a piece
  Buffer planes_in, piece;
  if (!planes_in.resize(kChunk * p) || !piece.resize(kChunk * p)) {
    error_line(out->name(), "out of memory");
    return false;
  }
  for (int64_t first = 0; first < written; first += kChunk) {
    const int64_t n = std::min(kChunk, written - first);
    for (int j = 0; j < p; ++j)
      if (!scratch.read_at(planes_in.data() + j * n, n, j * per_plane + first)) return false;
    uint8_t* to = piece.data();
    for (int64_t i = 0; i < n; ++i, to += p)
      for (int j = 0; j < p; ++j) to[swap ? p - 1 - j : j] = planes_in.data()[j * n + i];
    if (!out->write(piece.data(), n * p)) return false;
  }
  return true;
}

}  // namespace

bool decode_input_in_pieces(const Options& o, InputReader& in, OutputWriter* out, DecodeTotals& totals,
                            WholeStreams* whole) {
  PieceInput src(in);
  if (!src.open()) return false;
  const bool multi = !(o.raw || o.samples >= 0);  // else one stream, the whole input
  Buffer whole_samples;
  for (;;) {
    const int64_t at = src.offset();
    StreamLayout s;
    if (o.raw) {
      s = raw_layout(o);
    } else {
      if (!src.fill(16)) return false;
      HeaderInfo h;
      std::string why;
      if (!read_stream_header(src.data(), src.available(), h, why)) {
        const int64_t streams = totals.streams;
        error_line(in.name(), streams ? "after its " + std::to_string(streams) + " stream" + (streams > 1 ? "s" : "") +
                                            ", at byte " + std::to_string(at) + ": " + why
                                      : why);
        return false;
      }
      s = layout_of(h);
    }
    if (totals.streams == 0) totals.first = s;
    if (whole != nullptr && !whole->before(s, totals.streams)) return false;
    int64_t written = 0, stream_end = -1;
    bool ok;
    if (s.planes) {
      // Written in the stream's order (plane j is byte j), the other one
      // when --msb or --lsb names it.
      const bool swap = o.msb_first >= 0 && (o.msb_first == 1) != s.msb_first;
      ok = plane_stream(in.name(), src, s, o.samples, multi, swap, whole ? nullptr : out, written, stream_end);
      if (ok && whole != nullptr) {
        whole_samples.resize(0);
        ok = whole->after(s, whole_samples, written);
      }
    } else if (whole != nullptr) {
      // Kept in the stream's byte order.
      whole_samples.resize(0);
      MemorySink sink(in.name(), whole_samples);
      ok = plain_stream(in.name(), src, s, o.samples, DALMER_ORDER_STREAM, multi, sink, written, stream_end) &&
           whole->after(s, whole_samples, written);
    } else {
      const int order = o.msb_first < 0 ? DALMER_ORDER_STREAM : o.msb_first ? DALMER_ORDER_MSB_FIRST : DALMER_ORDER_LSB_FIRST;
      OutputSink sink(out);
      ok = plain_stream(in.name(), src, s, o.samples, order, multi, sink, written, stream_end);
    }
    if (!ok) return false;
    ++totals.streams;
    totals.samples += written;
    if (stream_end < 0) break;  // the stream took the whole input
    // Zero bytes after a stream are padding; anything else is the next one.
    if (!src.seek(stream_end)) {
      error_line(in.name(), "a stream ends " + std::to_string(src.offset() - stream_end) +
                                " bytes before where its decoder had read to; kapro cannot go back that far");
      return false;
    }
    for (;;) {
      if (!src.fill(1)) return false;
      const int64_t n = src.available();
      if (n == 0) break;  // the end of the input
      int64_t zeros = 0;
      while (zeros < n && src.data()[zeros] == 0) ++zeros;
      src.advance(zeros);
      if (zeros < n) break;  // the next stream
    }
    if (src.available() == 0) break;
  }
  totals.input_bytes = src.offset();
  return true;
}

}  // namespace kapro_cli
