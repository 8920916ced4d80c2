// The test build's fault points (batch/faults.hpp).
#ifdef VIVAZADE_TESTING
#include "batch/faults.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vrx::batch {

// Looks up the requested fault afresh on each call and acts only if the text before the last colon
// is exactly `point`; errno itself is not set, the caller gets the value returned.
int fault_at(const char *point) {
  const char *spec = std::getenv("VELRIX_BATCH_FAULT");
  if (!spec) return 0;
  const std::string text(spec);
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || text.compare(0, colon, point) != 0 ||
      std::strlen(point) != colon)
    return 0;
  if (const char *once = std::getenv("VELRIX_BATCH_FAULT_ONCE"); once && *once) {
    // O_EXCL lets one of several racing processes through; the file stays, so later calls in that
    // process return 0 too.
    const int fd = ::open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;  // another process acted already
    ::close(fd);
  }
  const std::string action = text.substr(colon + 1);
  if (action == "kill") {
    ::kill(::getpid(), SIGKILL);
    // Keeps this thread from going on to the caller's next write before the signal ends it.
    for (;;) ::pause();
  }
  if (action == "stop") {  // stopped where it stands, until SIGCONT
    ::kill(::getpid(), SIGSTOP);
    return 0;
  }
  if (action == "enospc") return ENOSPC;
  if (action == "emfile") return EMFILE;
  if (action == "efbig") return EFBIG;
  if (action == "eacces") return EACCES;
  if (action == "eio") return EIO;
  if (action == "enomem") return ENOMEM;
  // An unknown action counts as no fault, though the once-file is already made.
  return 0;
}

}  // namespace vrx::batch
#endif
