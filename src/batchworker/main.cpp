// The batch worker: solves the waiting jobs of the job service named by its
// last argument (a job store's path or a PostgreSQL URI; "-" takes it from
// the environment variable VELRIX_BATCH_SERVICE, so that no password shows
// in the process list).  Options:
//   --idle SECONDS   end after this long without a job (the database's
//                    workers; default: never)
//   --lease SECONDS  the lease on a job, renewed while the worker lives
//                    (VELRIX_BATCH_LEASE, else 30)
// SIGTERM or SIGINT stop the worker: the job it solves goes back to the
// queue without counting an attempt, and it exits 0.  A worker ending with
// an error prints its text and code on standard error.
// The library starts it without a shell, in a session of its own, standard
// streams on /dev/null; people start it on other machines.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "solverapi/velrix_c.h"

namespace {

int usage() {
  std::fputs("usage: velrix-batchworker [--idle SECONDS] [--lease SECONDS] SERVICE\n", stderr);
  return 2;
}

bool seconds(const char *text, double *out) {
  char *end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char **argv) {
  ::close_range(3, ~0U, 0);  // nothing inherited beyond the standard streams
  // Over a file size limit a write fails (EFBIG, a short disk to the job
  // store) instead of killing the worker; every thread inherits the mask.
  sigset_t fsz;
  ::sigemptyset(&fsz);
  ::sigaddset(&fsz, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &fsz, nullptr);
  double idle = -1.0, lease = 0.0;
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "--idle") == 0) {
      if (!seconds(argv[at + 1], &idle)) return usage();
    } else if (std::strcmp(argv[at], "--lease") == 0) {
      if (!seconds(argv[at + 1], &lease)) return usage();
    } else {
      break;
    }
  }
  if (at != argc - 1) return usage();
  const char *service = argv[at];
  if (std::strcmp(service, "-") == 0) service = std::getenv("VELRIX_BATCH_SERVICE");
  if (!service || !*service) return usage();
  const int rc = VRXbatchworker(service, idle, lease);
  if (rc != 0) std::fprintf(stderr, "velrix-batchworker: ended with error %d\n", rc);
  return rc == 0 ? 0 : 1;
}
