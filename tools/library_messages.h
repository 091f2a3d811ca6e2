// library_messages.h - keeping the decoder's messages out of the data.
//
// libDalmer prints its messages on standard output.  While one of these
// objects lives, standard output is standard error, so the messages reach
// the user and never the data that kapro writes to standard output.
#ifndef KAPRO_LIBRARY_MESSAGES_H
#define KAPRO_LIBRARY_MESSAGES_H

#include <unistd.h>

#include <cstdio>

namespace kapro_cli {

class LibraryMessagesToStderr {
 public:
  LibraryMessagesToStderr() {
    std::fflush(stdout);
    saved_ = dup(1);
    if (saved_ >= 0) dup2(2, 1);
  }
  ~LibraryMessagesToStderr() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  LibraryMessagesToStderr(const LibraryMessagesToStderr&) = delete;
  LibraryMessagesToStderr& operator=(const LibraryMessagesToStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace kapro_cli

#endif
