// What the PostgreSQL service and its workers share.
#pragma once

#include <string>

#include "batch/pg_conn.hpp"

namespace vrx::batch {

// The SET list that leaves a job without a worker.
inline constexpr const char *kNoLease =
    "worker = NULL, worker_host = NULL, worker_pid = NULL, lease_until = NULL";

// Hands the SUBMITTED jobs whose worker's lease ran out back to waiting,
// one lost attempt more, or FAILED with VRX_ERROR_CSWORKER once
// max_attempts() were lost: the job `id`, or every one for the empty ID.
void pg_settle_expired(PgConn &conn, const std::string &id);
// The folder of the worker slots of this machine, from the environment
// variable VELRIX_BATCH_WORKER_SLOTS (an absolute path): when it is set,
// the library starts workers here for waiting jobs, at most one per CPU,
// and those workers hold a slot there while they run.  Empty when unset.
std::string pg_local_slots();

}  // namespace vrx::batch
