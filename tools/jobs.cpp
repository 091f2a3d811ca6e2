// jobs.cpp - an input's output name and form, and what the jobs share.
#include "jobs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_names.h"
#include "input_reader.h"
#include "messages.h"

namespace kapro_cli {

// Settles a job before any file is opened, and holds the summary and input removal that jobs
// share. plan_job picks the mode first, then the output name, then the PGM flags, since each step
// uses the one before. An explicit output name wins over standard output, which wins over a
// derived name.
bool plan_job(const Options& o, const std::string& input, Job& job) {
  job.input = input;
  job.mode = mode_for(o, input);
  const bool writes = job.mode == Mode::compress || job.mode == Mode::decompress;
  if (!writes) {
    job.output.clear();
  } else if (!o.output.empty()) {
    job.output = o.output;
  } else if (o.to_stdout || input == "-") {
    job.output = "-";
  } else if (job.mode == Mode::compress) {
    job.output = compressed_name(input);
  } else {
    job.output = decompressed_name(input);
    if (job.output.empty()) {
      error_line(input, std::string("has no ") + kSuffix +
                            " suffix to remove for the output's name; give -o FILE or -c");
      return false;
    }
  }
  job.pgm_in = job.mode != Mode::decompress && job.mode != Mode::test &&
               (o.pgm || (input != "-" && names_pgm_image(input)));
  // Tests the output name just chosen, so "a.pgm.kapro" decompressed to "a.pgm" is written as PGM.
  job.pgm_out = job.mode == Mode::decompress &&
                (o.pgm || (job.output != "-" && names_pgm_image(job.output)));
  return true;
}

std::string summary_text(const std::string& name, int64_t samples, int64_t from, int64_t to,
                         bool compressing, double seconds) {
  // Ratio and speed use the sample side in both directions: 1000 -> 250 when compressing and 250
  // -> 1000 when decompressing both give 4.000.
  const int64_t raw = compressing ? from : to, coded = compressing ? to : from;
  char b[160];
  std::snprintf(b, sizeof b, ": %lld samples, %lld -> %lld bytes, ratio %.3f, %.1f MB/s",
                (long long)samples, (long long)from, (long long)to,
                coded > 0 ? double(raw) / double(coded) : 0.0,
                seconds > 0 ? double(raw) / seconds / 1e6 : 0.0);
  return name + b;
}

bool remove_input(const Options& o, const Job& job, const InputReader& in) {
  // Does not check that the output was written, so call it only after the output is committed.
  if (!o.remove_input || job.input == "-" || job.output == "-") return true;
  if (unlink(job.input.c_str()) != 0) {
    error_line(in.name(), std::string("not removed: ") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace kapro_cli
