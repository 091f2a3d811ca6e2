// file_io.h - kapro's input and output files.
//
// An input is read once: a regular file (also on standard input) is mapped
// into memory, anything else (a pipe, a terminal) is read into a buffer that
// grows as needed.  An output is written in one go, after the work is done,
// so that a failure leaves no half-written file behind.
#ifndef KAPRO_FILE_IO_H
#define KAPRO_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kapro_cli {

// The name to use in messages: the path, or "standard input"/"standard
// output".
std::string input_name(const std::string& path);
std::string output_name(const std::string& path);

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens and maps (or reads) path, "" for standard input.  On failure
  // prints "kapro: NAME: reason" and returns false.
  bool open(const std::string& path);

  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  // Identity of a regular file, to refuse writing over it.
  bool is_regular() const { return regular_; }
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  void* mapping_ = nullptr;
  size_t mapping_length_ = 0;
  uint8_t* buffer_ = nullptr;
  bool regular_ = false;
  uint64_t device_ = 0, inode_ = 0;
};

// Writes size bytes to path ("" for standard output).  Refuses to write
// over the input file and to send data to a terminal.  On failure prints
// "kapro: NAME: reason" and returns false.
bool write_output(const std::string& path, const InputFile& input, const uint8_t* data,
                  int64_t size);

// Tells, before the work starts, whether the output can be written at all:
// not the input file, not a terminal.  Prints the reason when not.
bool output_allowed(const std::string& path, const InputFile& input);

}  // namespace kapro_cli

#endif
