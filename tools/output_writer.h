// output_writer.h - writing one output so that it appears whole or not at all.
//
// A named output is written to a temporary file in the same folder
// (".NAME.XXXXXX"), which commit() renames to NAME once everything is
// written; abort(), the destructor and any signal (signal_cleanup.h) remove
// it instead.  An existing NAME is kept unless overwriting was asked for (and
// even then it is replaced only at the rename, so a failure leaves it as it
// was).  Outputs that are not regular files (standard output, /dev/null, a
// named pipe) are written directly.  No output may be the input itself,
// whichever way it is named or redirected.
#ifndef KAPRO_OUTPUT_WRITER_H
#define KAPRO_OUTPUT_WRITER_H

#include <cstdint>
#include <string>

#include "input_reader.h"

namespace kapro_cli {

// The name of an output in messages: its path, or "standard output" for "-".
std::string output_display_name(const std::string& path);

// Call once before any thread starts: the process's umask, for new files.
void remember_umask();

class OutputWriter {
 public:
  OutputWriter() = default;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter() { abort(); }

  // Opens path ("-" for standard output) to receive the output of input.
  // overwrite: an existing file may be replaced (-f).  On failure prints
  // "kapro: NAME: reason" and returns false.
  bool open(const std::string& path, const InputReader& input, bool overwrite);

  // Writes n bytes; on failure prints the reason and returns false.
  bool write(const uint8_t* data, int64_t n);
  // Makes the output final: the temporary file gets its name, with the
  // input's permissions and times.  On failure prints the reason, removes
  // the temporary file and returns false.
  bool commit();
  // Removes the temporary file, if any; nothing is left of the output.
  void abort();

  const std::string& name() const { return name_; }
  int64_t bytes_written() const { return written_; }

 private:
  std::string name_, path_, temp_path_;
  int fd_ = -1;
  int slot_ = -1;  // the temporary file's entry in the signal table
  bool overwrite_ = false;
  bool copy_attributes_ = false;
  mode_t mode_ = 0;
  struct timespec times_[2] = {};
  int64_t written_ = 0;
};

}  // namespace kapro_cli

#endif
