// decompress_job.cpp - one stream to its samples (or, with -t, to nothing).
#include <chrono>

#include "input_reader.h"
#include "jobs.h"
#include "messages.h"
#include "output_writer.h"
#include "pgm_image.h"
#include "progress.h"
#include "sample_decoder.h"
#include "stream_decode.h"
#include "stream_header_info.h"

namespace kapro_cli {

namespace {

// The layout of a --raw stream, from the options.
StreamLayout raw_layout(const Options& o) {
  StreamLayout s;
  s.raw = true;
  s.msb_first = o.msb_first != 0;
  s.predictive = o.predictive != 0;
  s.planes = o.bits == 32 || o.bits == 64 ? o.bits / 8 : 0;
  s.coded_bits = s.planes ? 8 : o.bits;
  s.block = o.block >= 0 ? o.block : 16;
  s.scanline = o.scanline >= 0 ? o.scanline : int64_t(128) * s.block;
  return s;
}

// Samples in fixed memory: the input in pieces (stream_decode.h).
bool decompress_in_pieces(const Options& o, const Job& job) {
  const bool testing = job.mode == Mode::test;
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  OutputWriter out;
  if (!testing && !out.open(job.output, in, o.force)) return false;
  const auto t0 = std::chrono::steady_clock::now();
  DecodeTotals t;
  if (!decode_input_in_pieces(o, in, testing ? nullptr : &out, t)) return false;
  const StreamLayout& first = t.first;
  if (testing) {
    if (o.verbose)
      verbose_text(in.name() + ": OK, " + std::to_string(t.samples) + " samples of " +
                   std::to_string(first.sample_bits()) + " bits" +
                   (t.streams > 1 ? " (the first stream's), " + std::to_string(t.streams) + " streams" : ""));
    return true;
  }
  if (!out.commit()) return false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool removed = remove_input(o, job, in);
  if (o.verbose)
    verbose_text(summary_text(in.name(), t.samples, t.input_bytes, out.bytes_written(), false, seconds) + ", " +
                 std::to_string(first.sample_bits()) + " bits, block " + std::to_string(first.block) +
                 ", scanline " + std::to_string(first.scanline) + ", " +
                 (first.predictive ? "predictive" : "entropy coding only") +
                 (t.streams > 1 ? " (the first of " + std::to_string(t.streams) + " streams)" : ""));
  return removed;
}

}  // namespace

bool run_decompress(const Options& o, const Job& job) {
  // A PGM image needs its whole stream before its header can be written.
  if (!job.pgm_out) return decompress_in_pieces(o, job);
  const bool testing = job.mode == Mode::test;
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  OutputWriter out;
  if (!testing && !out.open(job.output, in, o.force)) return false;
  Buffer data;
  if (!in.read_rest(data)) return false;

  const auto t0 = std::chrono::steady_clock::now();
  // Streams written one after another (kapro -c a b) decode one after
  // another, as gzip's members and zstd's frames do; zero bytes after the
  // last are padding.
  const uint8_t* const base = data.data();
  const int64_t size = int64_t(data.size());
  int64_t at = 0, samples = 0, streams = 0;
  StreamLayout first;
  for (;;) {
    StreamLayout s;
    if (o.raw) {
      s = raw_layout(o);
    } else {
      HeaderInfo h;
      std::string why;
      if (!read_stream_header(base + at, size - at, h, why)) {
        error_line(in.name(), streams ? "after its " + std::to_string(streams) + " stream" +
                                            (streams > 1 ? "s" : "") + ", at byte " +
                                            std::to_string(at) + ": " + why
                                      : why);
        return false;
      }
      s = layout_of(h);
    }
    if (streams == 0) first = s;
    if (streams == 1 && job.pgm_out) {
      error_line(in.name(), "holds several streams; a PGM image is made of one");
      return false;
    }
    DecodedSamples d;
    // Plain samples come in the byte order asked for (--msb, --lsb), or the
    // stream's; PGM images are written from either.
    const int order = job.pgm_out ? -1 : o.msb_first;
    int64_t end = size - at;
    const bool one_stream = o.raw || o.samples >= 0;
    if (!decode_samples(in.name(), base + at, size - at, s, o.samples, order, d,
                        one_stream ? nullptr : &end))
      return false;
    at += end;
    ++streams;
    samples += d.count;
    if (!testing) {
      bool ok;
      if (job.pgm_out) {
        if (s.planes) {
          error_line(out.name(), "a PGM image holds samples of up to 16 bits, and these are " +
                                     std::to_string(s.sample_bits()) + "-bit samples");
          return false;
        }
        ok = write_pgm(d.data.data(), d.count, s.coded_bits, s.sample_bytes(), d.msb_first,
                       s.scanline, out);
      } else {
        // Byte planes are written in the stream's order (plane j is byte j),
        // the other one when --msb or --lsb names it.
        const bool swap = s.planes && o.msb_first >= 0 && (o.msb_first == 1) != s.msb_first;
        ok = write_samples(d, swap, out);
      }
      if (!ok) return false;
    }
    while (at < size && base[at] == 0) ++at;
    if (at >= size) break;
  }
  data.release();
  if (testing) {
    if (o.verbose)
      verbose_text(in.name() + ": OK, " + std::to_string(samples) + " samples of " +
                   std::to_string(first.sample_bits()) + " bits" +
                   (streams > 1 ? " (the first stream's), " + std::to_string(streams) + " streams" : ""));
    return true;
  }
  if (!out.commit()) return false;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool removed = remove_input(o, job, in);
  if (o.verbose)
    verbose_text(summary_text(in.name(), samples, size, out.bytes_written(), false, seconds) + ", " +
                 std::to_string(first.sample_bits()) + " bits, block " + std::to_string(first.block) +
                 ", scanline " + std::to_string(first.scanline) + ", " +
                 (first.predictive ? "predictive" : "entropy coding only") +
                 (streams > 1 ? " (the first of " + std::to_string(streams) + " streams)" : ""));
  return removed;
}

}  // namespace kapro_cli
