// signal_cleanup.h - no temporary file survives a signal.
//
// Outputs are written to a temporary file beside their final name and renamed
// at the end.  The temporary files in use are kept in a fixed table that a
// signal handler can walk with async-signal-safe calls only: on SIGINT,
// SIGTERM, SIGHUP and SIGPIPE it removes them, then lets the signal end the
// process as it would have (so a shell sees "killed by SIGINT", and a closed
// pipe ends kapro quietly, as it ends gzip and zstd).  SIGXFSZ is ignored,
// so that a file size limit is a write error (EFBIG), handled like a full
// disk.
#ifndef KAPRO_SIGNAL_CLEANUP_H
#define KAPRO_SIGNAL_CLEANUP_H

#include <csignal>
#include <string>

namespace kapro_cli {

// Installs the handlers.  SIGINT, SIGTERM and SIGHUP keep an inherited
// "ignore" (a background job or nohup stays immune, as with gzip).
void install_signal_cleanup();

// Blocks the handled signals on this thread while it lives, so that creating
// and registering (or renaming and unregistering) a file is one step for
// the handler.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Creates a unique file from template (ending in XXXXXX, as mkstemp) and
// registers it for removal on a signal.  Returns the open descriptor and the
// slot (for unregister_temp_file), or -1 with errno set.
int create_temp_file(std::string& path_template, int& slot);
void unregister_temp_file(int slot);

}  // namespace kapro_cli

#endif
