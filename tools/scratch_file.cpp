// scratch_file.cpp - see scratch_file.h.
#include "scratch_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages.h"

namespace kapro_cli {

// Keeps bytes on disk: open makes the file, write appends to it and read_at fetches a range
// written earlier. The object owns the descriptor they share, and closing it here also releases
// the disk space, because open has already removed the name. open must succeed before the other
// two are called.
ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::open(const std::string& for_name, const std::string& what) {
  name_ = for_name;
  what_ = what;
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir && *dir ? dir : "/tmp";
  std::string path = folder + "/kapro-scratch.XXXXXX";
  // mkstemp writes the chosen name over the X's in path itself, and unlink below needs that name.
  fd_ = mkstemp(&path[0]);
  if (fd_ < 0) {
    error_line(name_, "cannot make a scratch file for " + what_ + " in " + folder + ": " + std::strerror(errno));
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

bool ScratchFile::write(const uint8_t* data, int64_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, size_t(std::min<int64_t>(n, int64_t(1) << 20)));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error_line(name_, "writing " + what_ + " to a scratch file: " + std::strerror(errno));
      return false;
    }
    data += w;
    n -= w;
    size_ += w;
  }
  return true;
}

bool ScratchFile::read_at(uint8_t* to, int64_t n, int64_t offset) {
  while (n > 0) {
    // pread leaves the file position alone, so a later write still appends at the end.
    const ssize_t r = ::pread(fd_, to, size_t(n), off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      error_line(name_, "reading " + what_ + " back from a scratch file: " + (r < 0 ? std::strerror(errno) : "cut short"));
      return false;
    }
    to += r;
    n -= r;
    offset += r;
  }
  return true;
}

}  // namespace kapro_cli
