// interchange_write DIR - codes every interchange case on this machine and
// writes its samples (CASE.samples) and its stream (CASE.stream) to DIR,
// for interchange_check to read on another machine.
#include <cstdio>

#include "interchange_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: interchange_write DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (const interchange::Case& c : interchange::all_cases()) {
    const std::vector<uint8_t> in = interchange::samples(c);
    const std::vector<uint8_t> stream = interchange::encode(c, in);
    if (stream.empty()) {
      std::fprintf(stderr, "interchange_write: %s: the encoder refused\n", c.name().c_str());
      return 1;
    }
    if (!interchange::write_file(interchange::samples_file(dir, c), in) ||
        !interchange::write_file(interchange::stream_file(dir, c), stream)) {
      std::fprintf(stderr, "interchange_write: cannot write %s in %s\n", c.name().c_str(), dir.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("wrote %d streams and their samples\n", written);
  return 0;
}
