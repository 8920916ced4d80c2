// What the PostgreSQL service and its workers share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/pg_conn.hpp"

namespace vrx::batch {

// The SET list that leaves a job without a worker.
inline constexpr const char *kNoLease =
    "worker = NULL, worker_host = NULL, worker_pid = NULL, lease_until = NULL,"
    " worker_run = NULL, lease_seconds = NULL, lock_holder = NULL";

// Whether a running job's hold was taken under its worker's lock (an SQL
// condition on the job's row): a worker of an older library takes no lock,
// and its claim leaves lock_holder (and worker_run, lease_seconds) as the
// job's previous holder left them.
inline constexpr const char *kUnderLock = "lock_holder = worker";

// Why a job's run was lost, as its FAILED text begins: its worker's
// sessions ended (the worker killed, its machine gone), or its worker made
// no renewal of its lease in time (stopped, cut off from the server).
inline constexpr const char *kSessionEnded =
    "The worker solving the job ended without finishing it: its database session ended";
inline constexpr const char *kLeaseLapsed =
    "The worker solving the job did not renew its lease in time";

// The lock of a worker's life: every session of the worker takes it
// (shared, keyed by its ID) as it connects and holds it until it ends.
void pg_hold_life(PgConn &conn, const std::string &worker);
// A new connection that holds the worker's lock.
std::unique_ptr<PgConn> pg_life_connection(const ServiceSpec &spec, const std::string &worker);
// A running job's hold as a sweep reads it: the job, its worker, the count
// of its claims and renewals, its worker's lease in seconds.
struct PgHold {
  std::string id, worker, renewals;
  double lease = 0.0;
};
// A run is lost, and its job handed back to waiting with one lost attempt
// more (or FAILED with VRX_ERROR_CSWORKER once max_attempts() were lost):
//  - pg_settle_gone: when its holder's lock is free though the holder took
//    the job under that lock and took or renewed it in this run of the
//    server, or (a hold taken without the lock, by a worker of an older
//    library) when its lease passed, is missing or lies more than a day
//    ahead.  The job `id`, or every one for the empty ID; the jobs of the
//    worker `me` (a sweeping worker) are left alone.
//  - pg_settle_lapsed: when its holder made no renewal for longer than its
//    lease as this process watched it (`held`: the holds a look read, of
//    every running job, or of the job `only` alone); whether any was
//    handed back.
//  - pg_settle_lost: both, over every running job but `me`'s.
// A sweep never waits for a job's row: a row another session holds locked
// (a worker stopped inside the transaction that stores its job's result,
// a client changing the job) is left to a later sweep.
void pg_settle_gone(PgConn &conn, const std::string &id, const std::string &me = "");
bool pg_settle_lapsed(PgConn &conn, const std::vector<PgHold> &held, const std::string &only);
void pg_settle_lost(PgConn &conn, const std::string &me);
// A worker gives up its job (its lease could not be renewed in time): a
// lost run, as above, when the job is still its own.
void pg_give_up(PgConn &conn, const std::string &id, const std::string &me);
// The folder of the worker slots of this machine, from the environment
// variable VELRIX_BATCH_WORKER_SLOTS (an absolute path): when it is set,
// the library starts workers here for waiting jobs, at most one per CPU,
// and those workers hold a slot there while they run.  Empty when unset.
std::string pg_local_slots();

}  // namespace vrx::batch
