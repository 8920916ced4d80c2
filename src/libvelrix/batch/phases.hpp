// Where a worker's time goes, job by job: the test build adds up the time
// between marks under the name of the phase that ended, and a worker whose
// environment holds VELRIX_BATCH_PHASES prints the sums (ms, and ms a job)
// to standard error when it ends.  The default build has no clock: the
// calls are empty.
#pragma once

namespace vrx::batch {

// Each thread has its own last mark (a worker stores an outcome on a thread
// of its own while it solves the next job: those phases overlap).
#ifdef VIVAZADE_TESTING
void phase_done(const char *name);  // the time since the thread's last mark, to `name`
void phase_mark();                  // a mark, the time since the last one not counted
void phase_job();                   // one job more
void phases_report();
#else
inline void phase_done(const char *) {}
inline void phase_mark() {}
inline void phase_job() {}
inline void phases_report() {}
#endif

}  // namespace vrx::batch
