// list_job.cpp - -l: what each stream's header says, and its sizes.
//
//   kapro -l     one row per stream, and totals for several (as gzip -l)
//   kapro -lv    every field of each header
#include <cinttypes>
#include <cstdio>

#include "input_reader.h"
#include "jobs.h"
#include "messages.h"
#include "stream_header_info.h"

namespace kapro_cli {

namespace {

// Prints a row or a full description for each stream from its header and size. run_list adds each
// row to these file-wide counters, and list_totals reads them once all inputs are done. They have
// no lock: listing has to stay on one thread, as run() in kapro.cpp arranges.
int64_t total_coded = 0, total_samples_bytes = 0;
int listed = 0;
bool totals_known = true;

// The heading comes with the first row, so that a list of streams that all
// fail prints nothing on standard output.
void print_heading() {
  // The column widths here match those of the rows and the totals line; change all three together.
  std::printf("%12s  %12s  %6s  %10s  %4s  %5s  %8s  %-10s  %s\n", "Compressed", "Uncompressed",
              "Ratio", "Samples", "Bits", "Block", "Scanline", "Mode", "Name");
}

// coded must not be 0; both callers check that first.
std::string ratio_text(int64_t raw, int64_t coded) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", double(raw) / double(coded));
  return b;
}

void print_details(const std::string& name, const HeaderInfo& h, int64_t size) {
  std::printf("%s: %s-form header, %d bytes, %" PRId64 " bytes of coded data\n", name.c_str(),
              h.form, h.length, size - h.length);
  if (h.planes)
    std::printf("  sample width   %d bits, coded as %d byte planes of 8 bits\n", 8 * h.planes,
                h.planes);
  else
    std::printf("  sample width   %d bits\n", h.bits);
  std::printf("  block size     %d samples\n", h.block);
  std::printf("  scanline       %d samples\n", h.scanline);
  std::printf("  mode           %s\n", h.predictive ? "predictive" : "entropy coding only");
  std::printf("  byte order     %s\n",
              h.msb_first ? "most significant byte first" : "least significant byte first");
  // The declared count is in plane samples: 3000 declared with 3 planes is 1000 samples.
  if (!h.count_declared)
    std::printf("  samples        not declared\n");
  else if (h.planes)
    std::printf("  samples        %" PRId64 " declared (%" PRId64 " plane samples)\n",
                h.declared / h.planes, h.declared);
  else
    std::printf("  samples        %" PRId64 " declared\n", h.declared);
}

}  // namespace


bool run_list(const Options& o, const Job& job) {
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  // The header is at most 8 bytes; the rest is only counted.
  uint8_t head[8];
  int64_t got = 0;
  // A pipe may hand over fewer bytes than asked for, so reading goes on until 8 bytes or the end.
  // A shorter input goes to the header check with its real length.
  while (got < 8) {
    const int64_t r = in.read(head + got, 8 - got);
    if (r < 0) return false;
    if (r == 0) break;
    got += r;
  }
  int64_t size = got;
  if (in.size_hint() >= 0) {
    // The hint was taken at open and already includes the header bytes, so it replaces the count
    // instead of adding to it. Other inputs must be read to the end to learn their size.
    size = in.size_hint();
  } else {
    uint8_t rest[1 << 16];
    int64_t r;
    while ((r = in.read(rest, sizeof rest)) > 0) size += r;
    if (r < 0) return false;
  }
  HeaderInfo h;
  std::string why;
  if (!read_stream_header(head, got, h, why)) {
    error_line(in.name(), why);
    return false;
  }
  // Returns before the counters change, so detailed listings add nothing to the totals.
  if (o.verbose) {
    print_details(in.name(), h, size);
    return true;
  }
  const int bytes = h.sample_bytes();
  std::string raw = "?", ratio = "?", samples = "?";
  if (h.count_declared) {
    const int64_t n = h.planes ? h.declared / h.planes : h.declared;
    samples = std::to_string(n);
    raw = std::to_string(n * bytes);
    // 1000 samples of 2 bytes in a 500-byte stream give 2000 raw bytes and ratio 4.000.
    if (size > 0) ratio = ratio_text(n * bytes, size);
    total_samples_bytes += n * bytes;
  } else {
    // One stream without a count makes the raw total and ratio "?" for the whole run; the
    // compressed total still includes it.
    totals_known = false;
  }
  // Must come before listed is raised. Failed streams have returned by now, so they neither print
  // a heading nor count.
  if (listed == 0) print_heading();
  total_coded += size;
  ++listed;
  std::printf("%12" PRId64 "  %12s  %6s  %10s  %4d  %5d  %8d  %-10s  %s\n", size, raw.c_str(),
              ratio.c_str(), samples.c_str(), h.sample_bits(), h.block, h.scanline,
              h.predictive ? "predictive" : "entropy", in.name().c_str());
  return true;
}

void list_totals(const Options& o) {
  // A single row is its own total.
  if (o.verbose || listed < 2) return;
  const std::string raw = totals_known ? std::to_string(total_samples_bytes) : "?";
  const std::string ratio =
      totals_known && total_coded > 0 ? ratio_text(total_samples_bytes, total_coded) : "?";
  std::printf("%12" PRId64 "  %12s  %6s  %10s  %4s  %5s  %8s  %-10s  (%d streams)\n", total_coded,
              raw.c_str(), ratio.c_str(), "", "", "", "", "", listed);
}

}  // namespace kapro_cli
