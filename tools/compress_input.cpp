// compress_input.cpp - parameters for one input.
#include "compress_input.h"

#include "messages.h"
#include "pgm_image.h"

namespace kapro_cli {

bool prepare_compression(const Options& o, bool pgm, const std::string& name, const Buffer& data,
                         bool allow_best, CompressInput& ci) {
  Coding& c = ci.coding;
  Choice free;
  const uint8_t* samples = data.data();
  int64_t bytes = int64_t(data.size());
  c.block = o.block >= 0 ? o.block : 16;
  c.predictive = o.predictive != 0;
  c.raw = o.raw;
  if (pgm) {
    PgmImage image;
    std::string why;
    if (!read_pgm_header(samples, bytes, image, why)) {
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
    samples += image.data_offset;
    bytes -= image.data_offset;
  } else {
    c.bits = o.bits >= 0 ? o.bits : 16;
    c.msb_first = o.msb_first != 0;
    c.scanline = o.scanline >= 0 ? o.scanline : int64_t(128) * c.block;
    free.width = o.bits < 0;
    free.order = o.msb_first < 0;
    free.scanline = o.scanline < 0;
  }
  if (allow_best && o.best) {
    free.block = o.block < 0;
    free.mode = o.predictive < 0;
  }
  if (free.width || free.block || free.mode) choose_parameters(c, free, samples, bytes);
  ci.width_guessed = free.width;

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
  ci.samples = samples;
  ci.count = bytes / b;
  const std::string inexact = exactness_problem(c, ci.count);
  if (!inexact.empty()) {
    error_line(name, inexact);
    return false;
  }
  return true;
}

}  // namespace kapro_cli
