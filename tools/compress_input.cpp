// compress_input.cpp - parameters for one input.
#include "compress_input.h"

#include "messages.h"
#include "pgm_image.h"

namespace kapro_cli {

namespace {

// The checks of chosen parameters on `bytes` bytes of samples; prints the
// reason of a refusal.
bool check_coding(const Coding& c, const std::string& name, int64_t bytes) {
  // The parameters are checked before the size, since sample_bytes and the interval arithmetic of
  // exactness_problem rely on a valid width, block and scanline.
  const std::string problem = coding_problem(c);
  if (!problem.empty()) {
    error_line(name, problem);
    return false;
  }
  const int b = c.sample_bytes();
  if (bytes % b != 0) {
    error_line(name, "its " + std::to_string(bytes) + " bytes are no whole number of " +
                         std::to_string(b) + "-byte samples");
    return false;
  }
  const std::string inexact = exactness_problem(c, bytes / b);
  if (!inexact.empty()) {
    error_line(name, inexact);
    return false;
  }
  return true;
}

}  // namespace

std::string sample_too_wide(const CompressInput& ci, int64_t first_index) {
  const Coding& c = ci.coding;
  // Byte planes take every bit of their 4 or 8 bytes, so no value can be too wide. Returning here
  // also keeps the 32-bit v and the shift by c.bits below within range.
  if (c.planes()) return std::string();
  const int b = c.sample_bytes();
  for (int64_t i = 0; i < ci.count; ++i) {
    const uint8_t* s = ci.samples + i * b;
    uint32_t v = 0;
    // The bytes 12 34 (hex) make 4660 with the most significant byte first and 13330 the other
    // way. In 12 bits, 4660 >> 12 is 1, so that sample is reported.
    for (int k = 0; k < b; ++k) v |= uint32_t(s[k]) << (c.msb_first ? 8 * (b - 1 - k) : 8 * k);
    if (v >> c.bits)
      return "sample " + std::to_string(first_index + i) + " (" + std::to_string(v) + ") does not fit in " +
             std::to_string(c.bits) + " bits" +
             (b > 1 ? " (is the byte order right? --msb / --lsb)" : "");
  }
  return std::string();
}

bool precheck_compression(const Options& o, bool pgm, const std::string& name, int64_t size) {
  // True here means only that nothing can be decided yet: a PGM header or the trials may still set
  // the width, and --best may change block and scanline. prepare_compression runs the same checks
  // later.
  if (pgm || o.bits < 0 || size < 0 || o.best) return true;
  Coding c;
  c.bits = o.bits;
  // These defaults must match those of prepare_compression, or an input could be refused here that
  // would be accepted there. Mode and byte order are left out because check_coding does not depend
  // on them.
  c.block = o.block >= 0 ? o.block : 16;
  c.scanline = o.scanline >= 0 ? o.scanline : int64_t(128) * c.block;
  c.raw = o.raw;
  return check_coding(c, name, size);
}

bool prepare_compression(const Options& o, bool pgm, const std::string& name, const Buffer& data,
                         bool allow_best, CompressInput& ci) {
  // The samples follow a PGM header; the slices are read from them.
  struct AfterHeader : SliceReader {
    const uint8_t* data = nullptr;
    int64_t skip = 0;
    const uint8_t* slice(int64_t offset, int64_t) override { return data + skip + offset; }
  } slices;
  slices.data = data.data();
  if (!prepare_compression(o, pgm, name, data.data(), int64_t(data.size()), int64_t(data.size()), slices,
                           &slices.skip, allow_best, ci))
    return false;
  // The call above leaves ci.samples null. This points into data, which must therefore stay alive
  // and unmoved while ci is in use.
  ci.samples = data.data() + ci.offset;
  return true;
}

bool prepare_compression(const Options& o, bool pgm, const std::string& name, const uint8_t* head,
                         int64_t head_bytes, int64_t size, SliceReader& samples_at, int64_t* sample_offset,
                         bool allow_best, CompressInput& ci) {
  Coding& c = ci.coding;
  Choice free;
  int64_t bytes = size;
  ci.offset = 0;
  c.block = o.block >= 0 ? o.block : 16;
  // Not given (-1) counts as predictive; only an explicit 0 turns it off. msb_first is read the
  // same way below.
  c.predictive = o.predictive != 0;
  c.raw = o.raw;
  // A PGM header fixes width, scanline and byte order, so their flags in free stay false and
  // --best can search only block and mode. Options that agree with the header are accepted.
  if (pgm) {
    PgmImage image;
    std::string why;
    if (!read_pgm_header(head, head_bytes, size, image, why)) {
      error_line(name, why);
      return false;
    }
    const std::string about = "a PGM image of maxval " + std::to_string(image.maxval) + " and width " +
                              std::to_string(image.width);
    if (o.bits >= 0 && o.bits != image.bits) {
      error_line(name, about + " has " + std::to_string(image.bits) + "-bit samples, not --bits " +
                           std::to_string(o.bits));
      return false;
    }
    if (o.scanline >= 0 && o.scanline != image.width) {
      error_line(name, about + " has scanlines of " + std::to_string(image.width) +
                           " samples, not --scanline " + std::to_string(o.scanline));
      return false;
    }
    // Byte order matters only for two-byte samples, so --lsb is let through for one-byte images.
    if (o.msb_first == 0 && image.sample_bytes == 2) {
      error_line(name, about + " has its samples most significant byte first, not --lsb");
      return false;
    }
    if (image.width > 16384 && !o.raw) {
      error_line(name, about + " is wider than a stream header can state (16384); use --raw");
      return false;
    }
    c.bits = image.bits;
    c.scanline = image.width;
    c.msb_first = true;
    // The stream keeps the samples; kapro -d writes a header of its own.
    const std::string own = "P5\n" + std::to_string(image.width) + " " +
                            std::to_string(image.height) + "\n" +
                            std::to_string((1 << image.bits) - 1) + "\n";
    // Any byte that differs counts, be it a comment, spacing or the maxval: with image.bits of 10
    // the header written back says 1023, even if this one says 1000.
    if (allow_best && own != std::string(reinterpret_cast<const char*>(head), size_t(image.data_offset)))
      note_line(name, "the stream keeps the samples, not this PGM header: decoded to an image they get maxval " +
                          std::to_string((1 << image.bits) - 1) +
                          (image.maxval != (1 << image.bits) - 1 ? " (not " + std::to_string(image.maxval) + ")" : "") +
                          " and no comments");
    ci.offset = image.data_offset;
    bytes -= image.data_offset;
  } else {
    c.bits = o.bits >= 0 ? o.bits : 16;
    c.msb_first = o.msb_first != 0;
    c.scanline = o.scanline >= 0 ? o.scanline : int64_t(128) * c.block;
    free.width = o.bits < 0;
    free.order = o.msb_first < 0;
    free.scanline = o.scanline < 0;
  }
  // The caller's slice reader adds this offset to its reads, so it must be set before
  // choose_parameters, or the trials would take header bytes for samples.
  if (sample_offset) *sample_offset = ci.offset;
  if (allow_best && o.best) {
    free.block = o.block < 0;
    free.mode = o.predictive < 0;
  }
  // This can change the width and, with it, the bytes per sample, so the checks and ci.count come
  // after it.
  if (free.width || free.block || free.mode) choose_parameters(c, free, samples_at, bytes);
  ci.width_guessed = free.width;

  if (!check_coding(c, name, bytes)) return false;
  ci.samples = nullptr;
  ci.count = bytes / c.sample_bytes();
  return true;
}

}  // namespace kapro_cli
