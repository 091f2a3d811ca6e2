// compress_job.cpp - one input to one stream, in fixed memory.
//
// The samples pass through the library's stream encoder in pieces, and the
// stream goes to the output as it comes: the stream the one-shot encoder
// writes for the same samples, its header stating their count.  That count
// is needed before the first byte, so an input that is not a regular file
// (a pipe) is first copied to a scratch file (scratch_file.h).  The trials
// that choose free parameters read their slices from the input where it
// lies.  Byte planes are coded one plane after another: each plane is a
// pass over the input, taking byte j of every sample.
#include <dalmer.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "compress_input.h"
#include "input_reader.h"
#include "jobs.h"
#include "messages.h"
#include "output_writer.h"
#include "progress.h"
#include "scratch_file.h"

namespace kapro_cli {

namespace {

constexpr int64_t kPiece = int64_t(1) << 20;  // input bytes a call, and output room

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The input where it can be read again: the file itself, or the copy of a
// pipe.  Reads are counted for the progress line once.
class Samples : public SliceReader {
 public:
  explicit Samples(InputReader& in) : in_(in) {}

  bool open() {
    if (in_.is_regular()) {
      size_ = in_.size_hint();
      return true;
    }
    if (!spool_.open(in_.name(), "its samples")) return false;
    progress::set_phase("reading");
    Buffer piece;
    if (!piece.resize(kPiece)) {
      error_line(in_.name(), "out of memory");
      return false;
    }
    for (;;) {
      const int64_t r = in_.read(piece.data(), kPiece);
      if (r < 0) return false;
      if (r == 0) break;
      if (!spool_.write(piece.data(), r)) return false;
    }
    size_ = spool_.size();
    spooled_ = true;
    return true;
  }
  int64_t size() const { return size_; }
  // n bytes at offset (n bytes must be there); false after printing why.
  bool read(uint8_t* to, int64_t n, int64_t offset, bool counted = false) {
    if (spooled_) return spool_.read_at(to, n, offset);
    while (n > 0) {
      const int64_t r = in_.read_at(to, n, offset, counted);
      if (r < 0) return false;
      if (r == 0) {
        error_line(in_.name(), "changed size while it was read (" + std::to_string(size_) + " bytes at the start, " +
                                   std::to_string(offset) + " read)");
        return false;
      }
      to += r;
      n -= r;
      offset += r;
    }
    return true;
  }
  // For the trials: slices of the samples, from `skip` bytes on.
  const uint8_t* slice(int64_t offset, int64_t bytes) override {
    if (!buffer_.resize(bytes) || !read(buffer_.data(), bytes, skip + offset)) return nullptr;
    return buffer_.data();
  }
  int64_t skip = 0;

 private:
  InputReader& in_;
  ScratchFile spool_;
  bool spooled_ = false;
  int64_t size_ = 0;
  Buffer buffer_;
};

struct EncoderFree {
  void operator()(dalmer_stream_encoder* e) const { dalmer_stream_encoder_free(e); }
};

// The first sample that does not fit in the width, as sample_too_wide says
// it (the stream encoder tells only that one does not); "" after a read
// error, which is said.
std::string first_too_wide(const CompressInput& ci, Samples& samples) {
  const Coding& c = ci.coding;
  const int b = c.sample_bytes();
  const int64_t per_piece = kPiece / b;
  Buffer piece;
  if (!piece.resize(per_piece * b)) return "a sample does not fit in " + std::to_string(c.bits) + " bits";
  for (int64_t first = 0; first < ci.count; first += per_piece) {
    const int64_t n = std::min(per_piece, ci.count - first);
    if (!samples.read(piece.data(), n * b, ci.offset + first * b)) return std::string();
    CompressInput part = ci;
    part.samples = piece.data();
    part.count = n;
    const std::string why = sample_too_wide(part, first);
    if (!why.empty()) return why;
  }
  return "a sample does not fit in " + std::to_string(c.bits) + " bits";
}

// Gives the encoder `n` bytes (the last of the samples when `last`) and
// writes what it codes.  Returns its status: DALMER_NEED_INPUT for more,
// DALMER_OK at the end, an error, or DALMER_ERROR_INVALID_ARGUMENT after a
// write error (which is said).
int feed(dalmer_stream_encoder* e, const uint8_t* data, int64_t n, bool last, Buffer& coded, OutputWriter& out) {
  dalmer_in_buffer in = {data, size_t(n), 0};
  for (;;) {
    dalmer_out_buffer o = {coded.data(), coded.size(), 0};
    const int status = dalmer_stream_encode(e, &in, &o, last ? 1 : 0);
    if (!out.write(coded.data(), int64_t(o.pos))) return DALMER_ERROR_INVALID_ARGUMENT;
    if (status == DALMER_NEED_OUTPUT || (status == DALMER_NEED_INPUT && in.pos < in.size)) continue;
    return status;
  }
}

}  // namespace

bool run_compress(const Options& o, const Job& job) {
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  if (job.output == "-" && !o.force && isatty(1)) {
    error_line("standard output", "is a terminal; coded data is not written to one (-f writes it anyway)");
    return false;
  }
  if (!precheck_compression(o, job.pgm_in, in.name(), in.size_hint())) return false;
  OutputWriter out;
  if (!out.open(job.output, in, o.force)) return false;
  Samples samples(in);
  if (!samples.open()) return false;

  const auto t0 = std::chrono::steady_clock::now();
  // The input's first bytes: a PGM header.
  Buffer head;
  const int64_t head_bytes = std::min<int64_t>(samples.size(), kPiece);
  if (!head.resize(head_bytes) || !samples.read(head.data(), head_bytes, 0)) return false;
  CompressInput ci;
  if (!prepare_compression(o, job.pgm_in, in.name(), head.data(), head_bytes, samples.size(), samples, &samples.skip,
                           true, ci))
    return false;
  head.release();
  const Coding& c = ci.coding;
  if (job.followed && !count_declared(c, ci.count)) {
    // Streams one after another are told apart by their counts.
    error_line(in.name(), "its stream states no sample count, and another stream follows it on "
                          "standard output, where kapro -d could not tell them apart; give it an "
                          "output of its own");
    return false;
  }

  progress::set_phase("coding");
  // The stream kapro_compress_memory writes: the mask's byte order for the
  // samples, byte j of every sample as plane j.
  const int planes = c.planes() ? c.bits / 8 : 0;
  const dalmer_encode_params p = {(c.raw ? DALMER_RAW : 0u) | (c.predictive ? DALMER_PREDICTIVE : 0u) |
                                      (c.msb_first ? DALMER_MSB_FIRST : 0u) |
                                      (planes ? DALMER_PLANES_IN_STREAM_ORDER : 0u),
                                  c.bits, c.block, int32_t(c.scanline), DALMER_ORDER_STREAM};
  std::unique_ptr<dalmer_stream_encoder, EncoderFree> encoder(dalmer_stream_encoder_new());
  Buffer piece, planed, coded;
  if (!encoder || !piece.resize(kPiece) || !planed.resize(kPiece) || !coded.resize(kPiece)) {
    error_line(in.name(), "out of memory for the encoder");
    return false;
  }
  if (dalmer_stream_encoder_reset(encoder.get(), &p, ci.count) != DALMER_OK) {
    error_line(in.name(), "compression failed: the encoder refused " + c.describe());
    return false;
  }
  const int b = c.sample_bytes();
  const int64_t bytes = ci.count * b;
  // Each pass gives the encoder the samples once: as they are, or plane j
  // (byte j of every sample).
  const int passes = planes ? planes : 1;
  const int64_t step = kPiece / b * b;
  int status = DALMER_NEED_INPUT;
  for (int pass = 0; pass < passes && status == DALMER_NEED_INPUT; ++pass) {
    for (int64_t at = 0; status == DALMER_NEED_INPUT; at += step) {
      const int64_t n = std::min(step, bytes - at);
      const bool last = pass == passes - 1 && at + n == bytes;
      if (n == 0 && !last) break;
      if (!samples.read(piece.data(), n, ci.offset + at, pass == 0)) return false;
      const uint8_t* given = piece.data();
      int64_t given_bytes = n;
      if (planes) {
        for (int64_t i = 0; i < n / planes; ++i) planed.data()[i] = piece.data()[i * planes + pass];
        given = planed.data();
        given_bytes = n / planes;
      }
      status = feed(encoder.get(), given, given_bytes, last, coded, out);
      if (last || at + n == bytes) break;
    }
  }
  if (status == DALMER_ERROR_INVALID_ARGUMENT) return false;  // the output said why
  if (status == DALMER_ERROR_SAMPLE_TOO_LARGE) {
    const std::string why = first_too_wide(ci, samples);
    if (!why.empty()) error_line(in.name(), why);
    return false;
  }
  if (status != DALMER_OK) {
    error_line(in.name(), std::string("compression failed: ") + dalmer_status_text(status));
    return false;
  }
  progress::set_phase("writing");
  if (!out.commit()) return false;
  const double seconds = seconds_since(t0);
  if (c.raw && raw_needs_count(c, ci.count))
    note_line(in.name(), "a raw stream records no sample count: decode it with --samples " +
                             std::to_string(ci.count));
  const bool removed = remove_input(o, job, in);
  if (o.verbose)
    verbose_text(summary_text(in.name(), ci.count, samples.size(), out.bytes_written(), true, seconds) + ", " +
                 c.describe() + (ci.width_guessed ? " (width chosen by trial)" : ""));
  return removed;
}

}  // namespace kapro_cli
