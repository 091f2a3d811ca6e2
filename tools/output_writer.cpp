// output_writer.cpp - temporary file, rename, or a direct write.
#include "output_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "progress.h"
#include "signal_cleanup.h"

namespace kapro_cli {

namespace {

// Carries one output from open() through write() calls to commit() or abort(). open() picks one of
// two paths: a descriptor written directly, or a temporary file beside the target. An empty
// temp_path_ marks the direct path, and commit() branches on it. The temporary file is also
// registered under slot_, so the step that renames or deletes it drops that entry in the same
// SignalsHeld scope. remember_umask() has to run before open() for the real umask to count.
mode_t process_umask = 022;

constexpr int64_t kPiece = int64_t(1) << 30;  // most bytes per write(2)

// Device and inode identify a file whatever path led to it. Both sides must be regular files, so a
// terminal serving as input and output is not refused.
bool same_file(const struct stat& st, const InputReader& input) {
  return input.is_regular() && S_ISREG(st.st_mode) && st.st_dev == input.device() &&
         st.st_ino == input.inode();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Renames from to to, never replacing an existing to.  Returns 0 or an errno.
int rename_without_replacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These three mean the flag is not supported here; any other error, EEXIST included, is the
  // final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A file system without that rename: a hard link cannot replace either.
  if (link(from, to) == 0) {
    // Both names now refer to the same file, so dropping the old one completes the rename.
    unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
  // Nor hard links (FAT): look, then rename; only a file made in between
  // could be replaced.
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

std::string output_display_name(const std::string& path) {
  return path == "-" ? std::string("standard output") : path;
}

void remember_umask() {
  // umask() can be read only by setting it, so the mask is 0 for a moment; a file created by
  // another thread just then would get wider permissions.
  process_umask = umask(0);
  umask(process_umask);
}

bool OutputWriter::open(const std::string& path, const InputReader& input, bool overwrite) {
  name_ = output_display_name(path);
  path_ = path;
  overwrite_ = overwrite;
  struct stat st;
  if (path == "-") {
    if (fstat(1, &st) == 0 && same_file(st, input)) {
      error_line(name_, "is the input file " + input.name() + "; write to another file");
      return false;
    }
    fd_ = 1;
    return true;
  }
  if (stat(path.c_str(), &st) == 0) {
    if (same_file(st, input)) {
      error_line(name_, "is the input file; write to another file");
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      error_line(name_, "is a directory");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a named pipe: there is nothing to replace.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) {
        error_line(name_, std::strerror(errno));
        return false;
      }
      return true;
    }
  }
  struct stat lst;
  // lstat, not stat: a dangling symbolic link fails the stat above but still occupies the name.
  if (!overwrite && lstat(path.c_str(), &lst) == 0) {
    error_line(name_, "already exists; not overwritten (-f overwrites it)");
    return false;
  }
  std::string base = base_of(path);
  // With the dot and the 7-byte suffix the name has at most 208 bytes.
  if (base.size() > 200) base.resize(200);  // room for the suffix within NAME_MAX
  temp_path_ = folder_of(path) + "." + base + ".XXXXXX";
  fd_ = create_temp_file(temp_path_, slot_);
  if (fd_ < 0) {
    const int e = errno;
    temp_path_.clear();
    error_line(name_, std::strerror(e));
    return false;
  }
  copy_attributes_ = input.is_regular();
  mode_ = copy_attributes_ ? input.mode() : (0666 & ~process_umask);
  if (copy_attributes_) {
    times_[0] = input.times()[0];
    times_[1] = input.times()[1];
  }
  return true;
}

bool OutputWriter::write(const uint8_t* data, int64_t n) {
  while (n > 0) {
    // write(2) may take fewer bytes than asked, so the loop moves on by what it reports.
    const ssize_t w = ::write(fd_, data, size_t(n < kPiece ? n : kPiece));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error_line(name_, std::strerror(errno));
      abort();
      return false;
    }
    data += w;
    n -= w;
    written_ += w;
    progress::add_written(w);
  }
  return true;
}

bool OutputWriter::commit() {
  if (fd_ < 0) return false;
  if (temp_path_.empty()) {  // a direct write
    const int fd = fd_;
    // Cleared first, so that a later abort() cannot close the descriptor again.
    fd_ = -1;
    if (fd != 1 && close(fd) != 0) {
      error_line(name_, std::strerror(errno));
      return false;
    }
    return true;
  }
  // Mode and times are set before the rename, so the final name never shows a file without them,
  // and after the last write, which would change the modification time.
  fchmod(fd_, mode_);
  if (copy_attributes_) futimens(fd_, times_);
  if (close(fd_) != 0) {
    fd_ = -1;
    error_line(name_, std::strerror(errno));
    abort();
    return false;
  }
  fd_ = -1;
  int e = 0;
  {
    SignalsHeld held;
    e = overwrite_ ? (rename(temp_path_.c_str(), path_.c_str()) == 0 ? 0 : errno)
                   : rename_without_replacing(temp_path_.c_str(), path_.c_str());
    if (e == 0) {
      unregister_temp_file(slot_);
      slot_ = -1;
      temp_path_.clear();
    }
  }
  if (e != 0) {
    error_line(name_, e == EEXIST ? "appeared while kapro worked; not overwritten (-f overwrites it)"
                                  : std::strerror(e));
    abort();
    return false;
  }
  return true;
}

// May be called repeatedly: after a commit() or an earlier abort() there is no descriptor or
// temporary path left, so the destructor's call does nothing.
void OutputWriter::abort() {
  if (fd_ > 1) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) {
    SignalsHeld held;
    unlink(temp_path_.c_str());
    unregister_temp_file(slot_);
    slot_ = -1;
    temp_path_.clear();
  }
}

}  // namespace kapro_cli
