// Named points of the job services' state changes where the test build can
// make a process die or a write fail, to show that every prefix of a change
// leaves a job on a path to a final state.
//
// In the test build the environment variable VELRIX_BATCH_FAULT holds
// "POINT:ACTION" (ACTION: kill, stop -- SIGSTOP, until a SIGCONT --, or the
// errno a write or call there fails with: enospc, emfile, efbig, eacces,
// eio, enomem); with VELRIX_BATCH_FAULT_ONCE naming a file, only the
// process that makes that file acts, once.  Workers inherit both from the
// process that starts them.  The default build has no
// points: fault_at() is a constant 0.
#pragma once

namespace vrx::batch {

#ifdef VIVAZADE_TESTING
// At the point `point`: kills or stops the process when asked to, returns
// the errno a write there fails with, else 0.
int fault_at(const char *point);
#else
inline int fault_at(const char *) { return 0; }
#endif

}  // namespace vrx::batch
