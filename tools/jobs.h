// jobs.h - what kapro does with one input file.
//
// Every mode works file by file: the job opens the input, opens its output
// (before reading, so that an output that cannot be written stops the job
// at once), does its work and commits the output.  A failing job prints why
// and leaves no output behind; the other files go on.
#ifndef KAPRO_JOBS_H
#define KAPRO_JOBS_H

#include <cstdint>
#include <string>

#include "cli_options.h"

namespace kapro_cli {

struct Job {
  std::string input;   // "-" for standard input
  Mode mode = Mode::compress;
  std::string output;  // "-" standard output, "" none (-t, -l, -b)
  bool pgm_in = false, pgm_out = false;
  bool followed = false;  // another job's output follows on standard output
};

// Works out the job of one input.  Returns false, having said why, when the
// input gets no output name.
bool plan_job(const Options& o, const std::string& input, Job& job);

// Each returns true when the file went well.
bool run_compress(const Options& o, const Job& job);
bool run_decompress(const Options& o, const Job& job);  // -d and -t
bool run_bench(const Options& o, const Job& job);

// Shared by the jobs: the -v line "NAME: N samples, A -> B bytes, ratio R,
// S MB/s" (ratio and speed of the samples' side), and --rm.
class InputReader;
std::string summary_text(const std::string& name, int64_t samples, int64_t from, int64_t to,
                         bool compressing, double seconds);
bool remove_input(const Options& o, const Job& job, const InputReader& in);

// -l: one row per stream (the first after a heading), and a totals row.
bool run_list(const Options& o, const Job& job);
void list_totals(const Options& o);

}  // namespace kapro_cli

#endif
