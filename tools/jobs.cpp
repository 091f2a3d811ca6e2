// jobs.cpp - an input's output name and form.
#include "jobs.h"

#include "file_names.h"
#include "messages.h"

namespace kapro_cli {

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
  job.pgm_out = job.mode == Mode::decompress &&
                (o.pgm || (job.output != "-" && names_pgm_image(job.output)));
  return true;
}

}  // namespace kapro_cli
