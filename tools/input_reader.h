// input_reader.h - reading one input: a named file, or standard input.
//
// Inputs are read with read(2), in pieces, never memory-mapped: a file that
// is cut short while kapro reads it gives a short input (which the decoder
// or the size checks then refuse), not a SIGBUS.  Every piece is counted for
// the progress line.  read_rest() gathers what is left in one buffer; that is
// how every mode works today, but callers that can take the input in pieces
// call read() instead.
#ifndef KAPRO_INPUT_READER_H
#define KAPRO_INPUT_READER_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "buffer.h"

namespace kapro_cli {

// The name of an input in messages: its path, or "standard input" for "-".
std::string input_display_name(const std::string& path);

class InputReader {
 public:
  InputReader() = default;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  // Opens path ("-" for standard input).  allow_terminal: read a terminal
  // (-f); otherwise standard input on a terminal is refused.  On failure
  // prints "kapro: NAME: reason" and returns false.
  bool open(const std::string& path, bool allow_terminal);

  // Reads up to n bytes into to; returns the count, 0 at the end, -1 after
  // printing an error.
  int64_t read(uint8_t* to, int64_t n);
  // Reads everything that is left, appending it to into.
  bool read_rest(Buffer& into);
  // A regular input only: reads up to n bytes at `offset` bytes past where
  // the input began, without moving the position; the count, 0 at the end,
  // -1 after printing an error.  counted: for the progress line (a second
  // pass over the same bytes is not).
  int64_t read_at(uint8_t* to, int64_t n, int64_t offset, bool counted = true);

  const std::string& name() const { return name_; }
  bool is_standard_input() const { return fd_ == 0; }
  // The bytes left to read when the input is a regular file, else -1.
  int64_t size_hint() const { return size_hint_; }
  bool is_regular() const { return regular_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // Permission bits and times of a regular input, for its output.
  mode_t mode() const { return mode_; }
  const struct timespec* times() const { return times_; }

 private:
  int fd_ = -1;
  std::string name_;
  int64_t size_hint_ = -1;
  int64_t start_ = 0;  // offset of the input's first byte in the file
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  struct timespec times_[2] = {};
};

}  // namespace kapro_cli

#endif
