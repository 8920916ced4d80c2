// The job service's tables in the database, versioned.
//
//   velrix_schema     one row: the schema's version
//   velrix_jobs       a job: ID, status, error code and text, owner (the
//                     database user that submitted it) and application
//                     name, times, its place in the queue (seq), a discard
//                     mark, the lease of the worker solving it (worker,
//                     worker_host, worker_pid, lease_until), how often a
//                     worker took it (claims), how many of its runs were
//                     lost with their worker (lost), which worker stored
//                     its final state (solved_by: host and pid), and what
//                     ties a hold to its holder's life: the server's run in
//                     which the holder last took or renewed it under its
//                     lock (worker_run: pg_postmaster_start_time()), the
//                     holder's lease in seconds (lease_seconds), the
//                     count of claims and renewals (renewals) and the
//                     worker that took the hold under its lock
//                     (lock_holder)
//   velrix_snapshots  the model and parameters of a job (bytea)
//   velrix_solutions  the JSON solution of a completed job (bytea, null
//                     when the solve found none) and the worker's log
//   velrix_workers    the workers that run: ID, host, pid, start, last seen
// Waiting jobs are SUBMITTED rows without a worker, taken oldest first by
// seq; a submission or retry notifies the channel velrix_jobs.
#pragma once

namespace vrx::batch {

class PgConn;

inline constexpr int kSchemaVersion = 4;

// Creates the tables when the database has none, or brings an older
// version up to this one (under an advisory lock, so concurrent first users
// do it once); JobError VRX_ERROR_CLOUD for a newer schema than this
// library's.
void pg_ensure_schema(PgConn &conn);

}  // namespace vrx::batch
