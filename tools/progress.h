// progress.h - the progress line and the counters behind it.
//
// Readers and writers count the bytes they move; a thread redraws one status
// line on standard error four times a second: files done, the current file,
// bytes read (and the share of the input, when its size is known), bytes
// written, the ratio and the speed.  It appears only once the work has taken
// a second, only when it is enabled (standard error a terminal and no -q, or
// --progress), and is erased at the end.
#ifndef KAPRO_PROGRESS_H
#define KAPRO_PROGRESS_H

#include <cstdint>
#include <string>

namespace kapro_cli {
namespace progress {

// files: how many jobs; total_input: the sum of their input sizes, -1 when
// one is not known (a pipe).
void start(bool enabled, int files, int64_t total_input);
void stop();

// A job starts: its name and direction.
void begin_file(const std::string& name, bool compressing);
void end_file();
// What a job is doing now: "reading", "coding", "decoding", "writing".
void set_phase(const char* phase);
void add_read(int64_t bytes);
void add_written(int64_t bytes);

}  // namespace progress
}  // namespace kapro_cli

#endif
