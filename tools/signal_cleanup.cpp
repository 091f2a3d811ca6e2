// signal_cleanup.cpp - the table of temporary files and the handler.
#include "signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kapro_cli {

namespace {

// Keeps the paths of temporary files in a fixed table, so that a signal handler can unlink them
// without allocating or locking. create_temp_file claims a slot, makes the file and publishes its
// path; the handler walks the table and removes what is published. unregister_temp_file frees the
// slot, after which the handler leaves that file alone.
constexpr int kSlots = 1024;  // more than the most threads kapro starts

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 a file to remove
  char path[PATH_MAX];
};
Slot slots[kSlots];

const int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_temp_files_and_die(int sig) {
  for (Slot& s : slots)
    if (s.state.load(std::memory_order_acquire) == 2) unlink(s.path);
  // The signal stays blocked while its handler runs, so the default action is restored and the
  // signal unblocked before raise; still blocked, it would only be left pending.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the signal's default action ends the process
}

}  // namespace

void install_signal_cleanup() {
  for (int sig : kHandled) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (sig != SIGPIPE && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temp_files_and_die;
    sigfillset(&sa.sa_mask);  // one handler at a time
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandled) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int create_temp_file(std::string& path_template, int& slot) {
  if (path_template.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    // Takes the slot from 0 to 1 for one thread only; a slot in use fails the exchange and the
    // search moves on.
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    SignalsHeld held;
    std::memcpy(slots[i].path, path_template.c_str(), path_template.size() + 1);
    const int fd = mkostemp(slots[i].path, O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      slots[i].state.store(0);
      errno = e;
      return -1;
    }
    path_template = slots[i].path;
    // Pairs with the acquire load in the handler: when it sees 2, the finished path is visible
    // too.
    slots[i].state.store(2, std::memory_order_release);
    slot = i;
    return fd;
  }
  errno = EMFILE;
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

}  // namespace kapro_cli
