// interchange_check DIR - decodes the streams that interchange_write left
// in DIR (on this machine or another) and codes their samples again, then
// prints a table of the bytes that differ, case by case:
//   - the decoded samples against CASE.samples,
//   - this machine's stream of those samples against CASE.stream,
//   - CASE.samples against the samples this machine makes for the case.
// Exits with 1 when any byte differs.
#include <cstdio>
#include <cstring>

#include "interchange_cases.h"

namespace {

// Bytes in which a and b differ, a difference in length counted in full.
int64_t differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  int64_t n = int64_t(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
  for (size_t i = 0; i < common; ++i) n += a[i] != b[i];
  return n;
}

const char* byte_order() {
  const uint32_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first ? "little-endian" : "big-endian";
}

struct Result {
  int64_t decoded = 0, coded = 0, samples = 0;
  int64_t decode_result = 0;
  bool missing = false;
  int64_t total() const { return decoded + coded + samples; }
};

Result check(const std::string& dir, const interchange::Case& c) {
  Result r;
  std::vector<uint8_t> samples, stream;
  if (!interchange::read_file(interchange::samples_file(dir, c), samples) ||
      !interchange::read_file(interchange::stream_file(dir, c), stream)) {
    r.missing = true;
    r.samples = 1;
    return r;
  }
  const interchange::Width& w = c.width;
  std::vector<uint8_t> out(size_t(w.count) * size_t(interchange::sample_bytes(w.bits)));
  r.decode_result = kapro_uncompress_memory(c.mask(), w.bits, w.J, w.scanline, stream.data(),
                                            int64_t(stream.size()), out.data(), w.count);
  out.resize(size_t(r.decode_result > 0 ? r.decode_result : 0));
  r.decoded = differences(out, samples);
  r.coded = differences(interchange::encode(c, samples), stream);
  r.samples = differences(interchange::samples(c), samples);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: interchange_check DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // All cases first: the decoder's messages, if any, come before the table.
  const std::vector<interchange::Case> cases = interchange::all_cases();
  std::vector<Result> results;
  for (const interchange::Case& c : cases) results.push_back(check(dir, c));
  std::fflush(stdout);

  std::printf("streams checked on a %s %d-bit machine; bytes that differ per case\n"
              "(decoded samples, stream coded again, samples made again):\n\n",
              byte_order(), int(sizeof(void*) * 8));
  std::printf("width  mode        msb header  msb raw  lsb header  lsb raw\n");
  std::vector<std::string> details;
  int64_t total = 0;
  for (size_t row = 0; row < cases.size(); row += 4) {  // a row: byte orders x forms
    std::printf("%5d  %-10s", cases[row].width.bits, cases[row].predictive ? "predictive" : "entropy");
    for (size_t col = 0; col < 4; ++col) {
      const interchange::Case& c = cases[row + col];
      const Result& r = results[row + col];
      std::printf(col % 2 ? "  %7lld" : "  %10lld", (long long)r.total());
      total += r.total();
      char line[200];
      if (r.missing) {
        std::snprintf(line, sizeof line, "%s: missing in %s", c.name().c_str(), dir.c_str());
        details.push_back(line);
      } else if (r.total() != 0) {
        std::snprintf(line, sizeof line, "%s: decoded %lld (result %lld), coded %lld, samples %lld",
                      c.name().c_str(), (long long)r.decoded, (long long)r.decode_result,
                      (long long)r.coded, (long long)r.samples);
        details.push_back(line);
      }
    }
    std::printf("\n");
  }
  for (const std::string& d : details) std::printf("%s\n", d.c_str());
  std::printf("\n%lld differences in %zu streams\n", (long long)total, cases.size());
  return total == 0 ? 0 : 1;
}
