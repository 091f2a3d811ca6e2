// perf_counters.cpp - the perf_event_open calls behind PerfCounters.
#include "perf_counters.h"

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstring>

namespace bench {

#if defined(__linux__)
namespace {

// Counts cycles and instructions as one perf group led by the cycles counter, so reset, enable,
// disable and read all go through the leader's descriptor. start() zeroes and enables the group;
// stop() disables it, reads both counts at once and scales them. Outside Linux the methods only
// yield zeros.
int open_counter(uint64_t config, int group) {
  perf_event_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = config;
  // Only the leader starts disabled: a member counts only while its leader is enabled, so one
  // ioctl starts both.
  attr.disabled = group < 0 ? 1 : 0;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.read_format = PERF_FORMAT_GROUP | PERF_FORMAT_TOTAL_TIME_ENABLED |
                     PERF_FORMAT_TOTAL_TIME_RUNNING;
  return int(syscall(SYS_perf_event_open, &attr, 0, -1, group, 0));
}

}  // namespace

PerfCounters::PerfCounters() {
  cycles_fd_ = open_counter(PERF_COUNT_HW_CPU_CYCLES, -1);
  if (cycles_fd_ < 0) return;
  instructions_fd_ = open_counter(PERF_COUNT_HW_INSTRUCTIONS, cycles_fd_);
  if (instructions_fd_ < 0) {
    close(cycles_fd_);
    cycles_fd_ = -1;
  }
}

PerfCounters::~PerfCounters() {
  if (instructions_fd_ >= 0) close(instructions_fd_);
  if (cycles_fd_ >= 0) close(cycles_fd_);
}

void PerfCounters::start() {
  if (!available()) return;
  ioctl(cycles_fd_, PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
  ioctl(cycles_fd_, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
}

void PerfCounters::stop(double& instructions, double& cycles) {
  instructions = cycles = 0;
  if (!available()) return;
  ioctl(cycles_fd_, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
  // nr, time_enabled, time_running, then the values in group order.
  uint64_t data[5] = {};
  // A short read, or a group without exactly two values, leaves both results at 0.
  if (read(cycles_fd_, data, sizeof data) < ssize_t(sizeof data) || data[0] != 2) return;
  // Enabled for 10 ms but running for 5 gives 2.0, so 1000 counted cycles become 2000; a group
  // that never ran gives 0.
  const double scale = data[2] ? double(data[1]) / double(data[2]) : 0.0;
  cycles = double(data[3]) * scale;
  instructions = double(data[4]) * scale;
}

#else

PerfCounters::PerfCounters() {}
PerfCounters::~PerfCounters() {}
void PerfCounters::start() {}
void PerfCounters::stop(double& instructions, double& cycles) { instructions = cycles = 0; }

#endif

}  // namespace bench
