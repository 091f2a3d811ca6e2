// perf_counters.h - user-space instructions and cycles of this thread, read
// from perf_event_open around a measured loop.
//
// Where the kernel refuses the counters (perf_event_paranoid, a container or
// a virtual machine without a PMU) available() is false and the figures are
// reported as "n/a".  The counters run as one group, so both cover the same
// interval; when the kernel multiplexed them the counts are scaled up by
// the time they were enabled over the time they ran.
#ifndef DALMER_BENCH_PERF_COUNTERS_H
#define DALMER_BENCH_PERF_COUNTERS_H

#include <cstdint>

namespace bench {

class PerfCounters {
 public:
  PerfCounters();
  ~PerfCounters();
  PerfCounters(const PerfCounters&) = delete;
  PerfCounters& operator=(const PerfCounters&) = delete;

  bool available() const { return cycles_fd_ >= 0 && instructions_fd_ >= 0; }
  void start();
  // Instructions and cycles since start(); 0 when not available.
  void stop(double& instructions, double& cycles);

 private:
  int cycles_fd_ = -1;
  int instructions_fd_ = -1;
};

}  // namespace bench

#endif
