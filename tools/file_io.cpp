// file_io.cpp - mapping inputs, writing outputs.
#include "file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kapro_cli {

// Holds one whole input in memory and writes one whole result out. InputFile::open leaves the
// bytes behind data_ and size_, taken from a mapping for a regular file and from a heap buffer for
// anything else, and the destructor releases whichever was used. It also records the device and
// inode of a regular file. write_output has output_allowed compare these before it opens the path,
// because O_TRUNC would empty the very file that is mapped.
std::string input_name(const std::string& path) {
  return path.empty() ? std::string("standard input") : path;
}
std::string output_name(const std::string& path) {
  return path.empty() ? std::string("standard output") : path;
}

namespace {

// The result is always false, so a caller can print and return, or clear its ok flag, in one
// statement.
bool fail(const std::string& name, const char* why) {
  std::fprintf(stderr, "kapro: %s: %s\n", name.c_str(), why);
  return false;
}

}  // namespace

InputFile::~InputFile() {
  if (mapping_) munmap(mapping_, mapping_length_);
  std::free(buffer_);
}

bool InputFile::open(const std::string& path) {
  const std::string name = input_name(path);
  int fd = 0;
  if (!path.empty()) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(name, std::strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close() may change errno, so the reason is kept first.
    const int e = errno;
    if (fd != 0) close(fd);
    return fail(name, std::strerror(e));
  }
  if (S_ISDIR(st.st_mode)) {
    if (fd != 0) close(fd);
    return fail(name, "is a directory");
  }
  bool ok = true;
  if (S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = uint64_t(st.st_dev);
    inode_ = uint64_t(st.st_ino);
    // A file on standard input may have been read from already.
    const off_t start = fd == 0 ? lseek(fd, 0, SEEK_CUR) : 0;
    // Counts from the current position: a 12000-byte file already read to 5000 has 7000 left. With
    // nothing left there is no mapping, data_ stays null and open still succeeds.
    const int64_t size = int64_t(st.st_size) - (start > 0 ? int64_t(start) : 0);
    if (size > 0) {
      const off_t page = off_t(sysconf(_SC_PAGESIZE));
      // mmap takes only page-aligned offsets. With 4096-byte pages, start 5000 gives base 4096 and
      // skip 904, so 7904 bytes are mapped and data_ points 904 bytes in.
      const off_t base = start > 0 ? start / page * page : 0;
      const int64_t skip = start > 0 ? int64_t(start - base) : 0;
      void* m = mmap(nullptr, size_t(size + skip), PROT_READ, MAP_PRIVATE, fd, base);
      if (m == MAP_FAILED) {
        ok = fail(name, std::strerror(errno));
      } else {
        madvise(m, size_t(size + skip), MADV_SEQUENTIAL);
        mapping_ = m;
        mapping_length_ = size_t(size + skip);
        data_ = static_cast<const uint8_t*>(m) + skip;
        size_ = size;
      }
    }
  } else {
    // A pipe or a device: read until the end, doubling the buffer.
    size_t cap = 1 << 20, len = 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(cap));
    if (!buf) ok = fail(name, "out of memory");
    while (ok) {
      if (len == cap) {
        // cap * 2 wraps to 0 past half the address space (32-bit hosts),
        // and realloc(buf, 0) would free the buffer.
        uint8_t* bigger = cap <= SIZE_MAX / 2 ? static_cast<uint8_t*>(std::realloc(buf, cap * 2)) : nullptr;
        if (!bigger) {
          ok = fail(name, "out of memory");
          break;
        }
        buf = bigger;
        cap *= 2;
      }
      const ssize_t r = read(fd, buf + len, cap - len);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ok = fail(name, std::strerror(errno));
        break;
      }
      if (r == 0) break;
      len += size_t(r);
    }
    // Stored after a failed read too, so that the destructor frees it.
    buffer_ = buf;
    data_ = buf;
    size_ = int64_t(len);
  }
  // The mapping outlives its descriptor. Descriptor 0 stays open.
  if (fd != 0) close(fd);
  return ok;
}

bool output_allowed(const std::string& path, const InputFile& input) {
  const std::string name = output_name(path);
  if (path.empty()) {
    if (isatty(1)) return fail(name, "is a terminal; give -o FILE or redirect the output");
    return true;
  }
  struct stat st;
  // Device and inode also match through links or another spelling of the path. A path that does
  // not exist yet fails stat and is allowed.
  if (input.is_regular() && stat(path.c_str(), &st) == 0 &&
      uint64_t(st.st_dev) == input.device() && uint64_t(st.st_ino) == input.inode())
    return fail(name, "is the input file; write to another file");
  return true;
}

bool write_output(const std::string& path, const InputFile& input, const uint8_t* data,
                  int64_t size) {
  if (!output_allowed(path, input)) return false;
  const std::string name = output_name(path);
  int fd = 1;
  if (!path.empty()) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(name, std::strerror(errno));
  }
  bool ok = true;
  int64_t done = 0;
  while (done < size) {
    // At most 1 GiB per call, so 2.5 GiB takes at least three; a short write resumes at done.
    const size_t chunk = size_t(size - done < (int64_t(1) << 30) ? size - done : int64_t(1) << 30);
    const ssize_t w = write(fd, data + done, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      ok = fail(name, std::strerror(errno));
      break;
    }
    done += w;
  }
  // close() can report a late write error; it is printed only if no earlier one was.
  if (fd != 1 && close(fd) != 0 && ok) ok = fail(name, std::strerror(errno));
  return ok;
}

}  // namespace kapro_cli
