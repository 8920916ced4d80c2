// The batch worker: solves the waiting jobs of the job store named by its
// one argument, then exits.  Started by the library (never through a
// shell), in a session of its own, standard streams on /dev/null.
#include <unistd.h>

#include "solverapi/velrix_c.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  ::close_range(3, ~0U, 0);  // nothing inherited beyond the standard streams
  return VRXbatchworker(argv[1]) == 0 ? 0 : 1;
}
