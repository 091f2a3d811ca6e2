// sample_set.cpp - reading sets.tsv and the raw sample files.
#include "sample_set.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

// Parses the tab-separated list into descriptors, then loads the bytes of one descriptor at a
// time. A bad list ends the process with status 2, while a bad sample file only makes load_samples
// return false. The buffer is sized from the samples and bytes fields, so these must be filled in
// first.
std::vector<SampleSet> list_sets(const std::string& dir) {
  std::ifstream in(dir + "/sets.tsv");
  if (!in) {
    std::fprintf(stderr, "cannot read %s/sets.tsv: make the data with bench/make_datasets.sh\n",
                 dir.c_str());
    std::exit(2);
  }
  std::vector<SampleSet> sets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SampleSet s;
    std::string kind, bits, bytes, scanline, samples;
    std::getline(fields, s.name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, bits, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, scanline, '\t');
    std::getline(fields, samples, '\t');
    // With no tab delimiter, source takes the rest of the line; it may be empty.
    std::getline(fields, s.source);
    s.is_float = kind == "float";
    s.bits = std::atoi(bits.c_str());
    s.bytes = std::atoi(bytes.c_str());
    s.scanline = std::atoi(scanline.c_str());
    s.samples = std::atoll(samples.c_str());
    // atoi gives 0 for a missing or non-numeric field, so this test also catches short lines.
    if (s.name.empty() || s.bits <= 0 || s.bytes <= 0 || s.scanline <= 0 || s.samples <= 0) {
      std::fprintf(stderr, "sets.tsv: cannot read the line \"%s\"\n", line.c_str());
      std::exit(2);
    }
    sets.push_back(s);
  }
  return sets;
}

bool load_samples(const std::string& dir, SampleSet& set) {
  std::ifstream in(dir + "/" + set.name + ".raw", std::ios::binary);
  if (!in) return false;
  set.raw.resize(size_t(set.samples) * size_t(set.bytes));
  in.read(reinterpret_cast<char*>(set.raw.data()), std::streamsize(set.raw.size()));
  // A longer file passes with its extra bytes unread.
  return size_t(in.gcount()) == set.raw.size();
}

}  // namespace bench
