// input_reader.cpp - open, read in pieces, read the rest.
#include "input_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "messages.h"
#include "progress.h"

namespace kapro_cli {

namespace {

constexpr int64_t kPiece = int64_t(4) << 20;  // bytes per read(2)

}  // namespace

std::string input_display_name(const std::string& path) {
  return path == "-" ? std::string("standard input") : path;
}

InputReader::~InputReader() {
  if (fd_ > 0) close(fd_);
}

bool InputReader::open(const std::string& path, bool allow_terminal) {
  name_ = input_display_name(path);
  if (path == "-") {
    fd_ = 0;
    if (!allow_terminal && isatty(0)) {
      error_line(name_, "is a terminal; give a FILE or redirect the input (-f reads it anyway)");
      return false;
    }
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      error_line(name_, std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    error_line(name_, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error_line(name_, "is a directory");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    mode_ = st.st_mode & 0777;  // not set-user-ID and the like
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;
    // Standard input may have been read from already.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    start_ = at > 0 ? int64_t(at) : 0;
    size_hint_ = int64_t(st.st_size) - start_;
    if (size_hint_ < 0) size_hint_ = 0;
  }
  return true;
}

int64_t InputReader::read(uint8_t* to, int64_t n) {
  for (;;) {
    const ssize_t r = ::read(fd_, to, size_t(n < kPiece ? n : kPiece));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_line(name_, std::strerror(errno));
      return -1;
    }
    progress::add_read(r);
    return r;
  }
}

int64_t InputReader::read_at(uint8_t* to, int64_t n, int64_t offset, bool counted) {
  for (;;) {
    const ssize_t r = ::pread(fd_, to, size_t(n < kPiece ? n : kPiece), off_t(start_ + offset));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_line(name_, std::strerror(errno));
      return -1;
    }
    if (counted) progress::add_read(r);
    return r;
  }
}

bool InputReader::read_rest(Buffer& into) {
  // A regular file is read into a buffer of its size (plus one byte, to see
  // the end without growing); anything else grows the buffer as it comes.
  const int64_t start = int64_t(into.size());
  int64_t want = start + (size_hint_ >= 0 ? size_hint_ + 1 : int64_t(1) << 20);
  for (;;) {
    const int64_t capacity = int64_t(into.capacity()), size = int64_t(into.size());
    if (size == capacity || want > capacity) {
      if (want <= capacity) want = std::min(capacity * 2, Buffer::largest());
      if (want <= capacity || !Buffer::addressable(want)) {
        error_line(name_, "too large to hold in memory: more than this machine can address (" +
                              std::to_string(Buffer::largest()) + " bytes)");
        return false;
      }
      if (!into.reserve(want)) {
        error_line(name_, "too large to hold in memory (" + std::to_string(want) + " bytes)");
        return false;
      }
    }
    const int64_t r = read(into.data() + size, int64_t(into.capacity()) - size);
    if (r < 0) return false;
    if (r == 0) break;
    into.resize(size + r);
  }
  // A file that another program cuts or extends meanwhile is not the file
  // that was asked for.
  if (size_hint_ >= 0 && int64_t(into.size()) - start != size_hint_) {
    error_line(name_, "changed size while it was read (" + std::to_string(size_hint_) +
                          " bytes at the start, " + std::to_string(int64_t(into.size()) - start) +
                          " read)");
    return false;
  }
  return true;
}

}  // namespace kapro_cli
