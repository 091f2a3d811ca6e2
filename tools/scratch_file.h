// scratch_file.h - a file without a name for what does not fit in memory:
// the byte planes of kapro -d, a pipe's samples for kapro -c.
//
// It is created in $TMPDIR (else /tmp) and unlinked at once, so that
// nothing is left of it however kapro ends.
#ifndef KAPRO_SCRATCH_FILE_H
#define KAPRO_SCRATCH_FILE_H

#include <cstdint>
#include <string>

namespace kapro_cli {

class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // for_name: the input it serves, and what it holds, for messages.  On
  // failure prints "kapro: NAME: reason" and returns false.
  bool open(const std::string& for_name, const std::string& what);
  // Appends n bytes; false after printing the reason.
  bool write(const uint8_t* data, int64_t n);
  // Reads n bytes at offset; false after printing the reason.
  bool read_at(uint8_t* to, int64_t n, int64_t offset);
  int64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::string name_, what_;
  int64_t size_ = 0;
};

}  // namespace kapro_cli

#endif
