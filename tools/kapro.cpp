// kapro - compress and decompress sample files with libDalmer, the way gzip
// and zstd treat files.
//
//   kapro -n 16 -s 256 image.raw        image.raw -> image.raw.kapro
//   kapro -d image.raw.kapro            image.raw.kapro -> image.raw
//   kapro -dc image.raw.kapro | ...     to standard output
//   kapro -t *.kapro                    check streams
//   kapro -l *.kapro                    list their headers
//
// See print_help() in cli_options.cpp for every option.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cli_options.h"
#include "jobs.h"
#include "messages.h"
#include "output_writer.h"
#include "progress.h"
#include "signal_cleanup.h"

namespace kapro_cli {
namespace {

constexpr int kOk = 0, kFailure = 1, kUsage = 2;

// Descriptors 0 to 2 closed by the caller would be reused by the first files
// kapro opens; the decoder's messages, caught on descriptor 1, would then
// land in an output.
void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
}

// Standard output must have taken everything printed to it.
int finish_standard_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error_line("standard output", std::strerror(errno ? errno : EIO));
    return kFailure;
  }
  return status;
}

bool run_job(const Options& o, const Job& job) {
  struct Counted {  // for the progress line, however the job ends
    explicit Counted(const Job& job) {
      progress::begin_file(job.input == "-" ? "standard input" : job.input, job.mode == Mode::compress);
    }
    ~Counted() { progress::end_file(); }
  } counted(job);
  try {
    switch (job.mode) {
      case Mode::compress: return run_compress(o, job);
      case Mode::decompress:
      case Mode::test: return run_decompress(o, job);
      case Mode::list: return run_list(o, job);
      case Mode::bench: return run_bench(o, job);
      case Mode::by_name: break;
    }
  } catch (const std::bad_alloc&) {
    error_line(job.input == "-" ? "standard input" : job.input, "out of memory");
  } catch (const std::exception& e) {
    error_line(job.input == "-" ? "standard input" : job.input, e.what());
  }
  return false;
}

// The sum of the inputs' sizes, or -1 when one is not a regular file.
int64_t total_input_size(const std::vector<Job>& jobs) {
  int64_t total = 0;
  for (const Job& j : jobs) {
    struct stat st;
    const int r = j.input == "-" ? fstat(0, &st) : stat(j.input.c_str(), &st);
    if (r != 0 || !S_ISREG(st.st_mode)) return -1;
    total += st.st_size;
  }
  return total;
}

int run(const Options& o) {
  std::vector<Job> jobs;
  bool all_planned = true;
  for (const std::string& input : o.inputs) {
    Job job;
    if (plan_job(o, input, job))
      jobs.push_back(job);
    else
      all_planned = false;
  }
  const bool listing = o.mode == Mode::list, benching = o.mode == Mode::bench;
  bool to_stdout = false;  // some output goes there; then it follows the later ones
  for (size_t i = jobs.size(); i-- > 0;) {
    jobs[i].followed = to_stdout && jobs[i].output == "-";
    to_stdout |= jobs[i].output == "-";
  }
  // Outputs on standard output keep the order of the inputs.
  const size_t threads = listing || benching || to_stdout
                             ? 1
                             : std::min<size_t>(size_t(o.threads), std::max<size_t>(1, jobs.size()));
  const bool show_progress =
      !listing && !benching && (o.progress == 1 || (o.progress != 0 && !o.quiet && isatty(2)));
  progress::start(show_progress, int(jobs.size()), show_progress ? total_input_size(jobs) : -1);

  std::vector<char> ok(jobs.size(), 0);
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) ok[i] = run_job(o, jobs[i]);
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones started, and this one, do all.
  }
  worker();
  for (std::thread& t : pool) t.join();
  if (listing) list_totals(o);
  progress::stop();

  bool all_ok = all_planned;
  for (char k : ok) all_ok = all_ok && k;
  return all_ok ? kOk : kFailure;
}

}  // namespace
}  // namespace kapro_cli

int main(int argc, char** argv) {
  using namespace kapro_cli;
  keep_standard_descriptors_open();
  install_signal_cleanup();
  remember_umask();
  try {
    Options o;
    if (!parse_options(argc, argv, o)) return kUsage;
    set_quiet(o.quiet);
    if (o.help) {
      print_help();
      return finish_standard_output(kOk);
    }
    if (o.version) {
      print_version();
      return finish_standard_output(kOk);
    }
    return finish_standard_output(run(o));
  } catch (const std::bad_alloc&) {
    error_text("out of memory");
    return kFailure;
  } catch (const std::exception& e) {  // a thread that could not be started
    error_text(e.what());
    return kFailure;
  }
}
