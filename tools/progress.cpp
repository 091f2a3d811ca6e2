// progress.cpp - counting and drawing.
#include "progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "messages.h"

namespace kapro_cli {
namespace progress {

namespace {

using clock = std::chrono::steady_clock;

// Byte counts under a lock of their own: 64-bit atomics need libatomic on
// some 32-bit targets, and a count moves once per piece of megabytes.
std::mutex count_lock;
int64_t read_bytes = 0, written_bytes = 0;
std::atomic<int> files_done{0};
int files_total = 0;
int64_t input_total = -1;

std::mutex state_lock;  // guards the texts below and the stop flag
std::string current_name;
// Holds the caller's pointer, not a copy, so the text must outlive its use here; string literals
// do.
const char* current_phase = "";
bool current_compressing = true;
bool stopping = false;
std::condition_variable wake;
std::thread drawer;
bool running = false;

// Moves to the next unit only at 10 of it, which keeps small counts precise: 10239 gives "10239
// B", 10240 gives "10.0 KiB".
std::string bytes_text(int64_t n) {
  char b[32];
  const double v = double(n);
  if (n < 10 * 1024)
    std::snprintf(b, sizeof b, "%lld B", (long long)n);
  else if (n < 10ll * 1024 * 1024)
    std::snprintf(b, sizeof b, "%.1f KiB", v / 1024);
  else if (n < 10ll * 1024 * 1024 * 1024)
    std::snprintf(b, sizeof b, "%.1f MiB", v / (1024 * 1024));
  else
    std::snprintf(b, sizeof b, "%.2f GiB", v / (1024.0 * 1024 * 1024));
  return b;
}

std::string line(double seconds) {
  int64_t in, out;
  {
    // The two locks are taken one after the other, never nested, so no lock order has to be kept.
    std::lock_guard<std::mutex> g(count_lock);
    in = read_bytes;
    out = written_bytes;
  }
  std::string name, phase;
  bool compressing;
  {
    std::lock_guard<std::mutex> g(state_lock);
    name = current_name;
    phase = current_phase;
    compressing = current_compressing;
  }
  std::string s = "kapro: ";
  if (files_total > 1)
    s += "[" + std::to_string(files_done.load()) + "/" + std::to_string(files_total) + "] ";
  s += name + ": " + phase + ", " + bytes_text(in);
  // Left out when the total is unknown (-1) or the count has passed it. The cast truncates, so 199
  // of 200 bytes shows 99%.
  if (input_total > 0 && in <= input_total) {
    char pct[16];
    std::snprintf(pct, sizeof pct, " (%d%%)", int(100.0 * double(in) / double(input_total)));
    s += pct;
  }
  s += " -> " + bytes_text(out);
  // The ratio is uncompressed over compressed in both directions: 10 MiB read and 4 MiB written
  // while compressing gives 2.50.
  const int64_t raw = compressing ? in : out, coded = compressing ? out : in;
  char tail[64];
  if (raw > 0 && coded > 0) {
    std::snprintf(tail, sizeof tail, ", ratio %.2f", double(raw) / double(coded));
    s += tail;
  }
  // The caller passes at least one second, so this never divides by zero.
  std::snprintf(tail, sizeof tail, ", %.1f MiB/s", double(in) / seconds / (1024 * 1024));
  return s + tail;
}

void draw_loop() {
  const auto t0 = clock::now();
  std::unique_lock<std::mutex> g(state_lock);
  while (!stopping) {
    wake.wait_for(g, std::chrono::milliseconds(250));
    if (stopping) break;
    const double seconds = std::chrono::duration<double>(clock::now() - t0).count();
    if (seconds < 1.0) continue;
    // line() takes state_lock itself, so holding it here would deadlock.
    g.unlock();
    show_status_line(line(seconds));
    g.lock();
  }
}

}  // namespace

void start(bool enabled, int files, int64_t total_input) {
  // Set before the thread is created, which is why the drawing thread may read both without a
  // lock.
  files_total = files;
  input_total = total_input;
  if (!enabled) return;
  running = true;
  drawer = std::thread(draw_loop);
}

void stop() {
  if (!running) return;
  {
    std::lock_guard<std::mutex> g(state_lock);
    // Set under the lock: the drawer either is waiting and gets the wake-up, or sees the flag
    // before it waits again.
    stopping = true;
  }
  wake.notify_all();
  drawer.join();
  running = false;
  // Erased only after the join, so no late redraw can bring the line back.
  show_status_line(std::string());
}

void begin_file(const std::string& name, bool compressing) {
  std::lock_guard<std::mutex> g(state_lock);
  // There is one name for all jobs, so with several at once the line shows the one begun last.
  current_name = name;
  current_phase = "reading";
  current_compressing = compressing;
}

void end_file() { files_done.fetch_add(1); }

void set_phase(const char* phase) {
  std::lock_guard<std::mutex> g(state_lock);
  current_phase = phase;
}

void add_read(int64_t bytes) {
  std::lock_guard<std::mutex> g(count_lock);
  read_bytes += bytes;
}
void add_written(int64_t bytes) {
  std::lock_guard<std::mutex> g(count_lock);
  written_bytes += bytes;
}

}  // namespace progress
}  // namespace kapro_cli
