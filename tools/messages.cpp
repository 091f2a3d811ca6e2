// messages.cpp - lines on standard error, one at a time.
#include "messages.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kapro_cli {

namespace {

std::mutex lock;
bool quiet_mode = false;
size_t status_width = 0;  // characters of the status line on screen

// Writes all of text to standard error; a failing standard error has no
// one left to tell.
void put(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(2, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += size_t(w);
  }
}

// With the lock held: the text that erases the status line.
std::string erase_status() {
  if (status_width == 0) return std::string();
  std::string s = "\r" + std::string(status_width, ' ') + "\r";
  status_width = 0;
  return s;
}

void line(const std::string& text) {
  std::lock_guard<std::mutex> g(lock);
  put(erase_status() + text + "\n");
}

}  // namespace

void set_quiet(bool quiet) { quiet_mode = quiet; }

void error_line(const std::string& name, const std::string& text) {
  line("kapro: " + name + ": " + text);
}

void error_text(const std::string& text) { line("kapro: " + text); }

void note_line(const std::string& name, const std::string& text) {
  if (!quiet_mode) line("kapro: " + name + ": " + text);
}

void verbose_text(const std::string& text) {
  if (!quiet_mode) line("kapro: " + text);
}

void show_status_line(const std::string& text) {
  std::lock_guard<std::mutex> g(lock);
  std::string out = "\r" + text;
  if (text.size() < status_width) out += std::string(status_width - text.size(), ' ') + "\r" + text;
  if (text.empty()) out = erase_status();
  status_width = text.size();
  put(out);
}

}  // namespace kapro_cli
