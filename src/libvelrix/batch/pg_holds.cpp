// The holds of running jobs on the PostgreSQL job service.  A worker's
// sessions hold its lock, a session-level advisory lock keyed by its ID,
// for the worker's life: its main connection and its heartbeats' both
// take it, shared, as they connect.  The server frees it when the last of
// them ends (the worker killed, its machine lost), whatever any clock says.
// A job is given back:
//  - at once when its holder took it under its lock, the lock is free, and
//    the holder took or renewed the job in this run of the server (the
//    lock a restart freed comes back as the holder reconnects);
//  - when its holder, alive or not, makes no renewal for longer than its
//    lease as a sweeping process watches it on its own monotonic clock (a
//    stopped holder, one cut off from the server, one that never came
//    back after a restart);
//  - by the lease's time alone for a hold taken without the lock (a worker
//    of an older library, which renews the lease's time alone, or a row
//    written by hand): its lease passed, or there is none, or it lies
//    further ahead than any lease a worker takes.
// A sweep locks the rows it changes with SKIP LOCKED: a row another session
// holds (a worker stopped between storing its job's final state and its
// COMMIT, a client's change of the job) is looked at again by a later
// sweep, and no sweep, nor the claim or the refresh after it, waits for it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/pg_jobs.hpp"

namespace vrx::batch {

namespace {

// The lock key of a worker ID, an SQL expression of the text `id`: its
// first 16 hexadecimal digits as a bigint; NULL for an ID of another form
// (not one a worker of the library made), which no lock stands for.
std::string lock_key(const std::string &id) {
  return "CASE WHEN " + id + " ~ '^[0-9a-f]{16}' THEN ('x' || left(" + id + ", 16))::bit(64)::bigint END";
}

// What hands a job back with one lost attempt more, or FAILED with
// VRX_ERROR_CSWORKER ($3) once max_attempts() ($4) were lost, its text
// the SQL expression `cause` and the count.
std::string lost_run(const std::string &cause) {
  return std::string("lost = lost + 1,"
                     " status = CASE WHEN lost + 1 >= $4::integer THEN 4 ELSE 2 END,"
                     " error_code = CASE WHEN lost + 1 >= $4::integer THEN $3::integer ELSE 0 END,"
                     " error_text = CASE WHEN lost + 1 >= $4::integer THEN ") +
         cause + " || ' (attempt ' || (lost + 1) || ' of ' || $4 || ' lost its worker)' ELSE '' END,"
                 " finished = CASE WHEN lost + 1 >= $4::integer THEN now() END, " +
         kNoLease;
}

// The rows of `where` that no other session holds locked, locked for the
// statement's change.
std::string unheld(const std::string &where) {
  return " WHERE id IN (SELECT id FROM velrix_jobs WHERE " + where + " FOR NO KEY UPDATE SKIP LOCKED)";
}

// The holds whose holder is gone: its lock free in this run of the server,
// or (taken without the lock) its lease passed, missing or too far ahead.
// $1 the job (every one for ''), $2 the sweeping worker (its own jobs are
// not looked at), $5 and $6 the causes, $7 the longest lease in seconds.
const std::string &gone_sql() {
  static const std::string under_lock = kUnderLock;
  static const std::string sql =
      "UPDATE velrix_jobs SET " + lost_run("CASE WHEN " + under_lock + " THEN $5 ELSE $6 END") +
      unheld("status = 2 AND worker IS NOT NULL AND worker <> $2 AND ($1 = '' OR id = $1) AND ("
             "  (" + under_lock + " AND worker_run = pg_postmaster_start_time()"
             "   AND pg_try_advisory_xact_lock(" + lock_key("worker") + "))"
             "  OR ((" + under_lock + ") IS NOT TRUE AND (lease_until IS NULL OR lease_until < now()"
             "   OR lease_until > now() + $7::float8 * interval '1 second')))");
  return sql;
}

// A job taken from its holder for want of renewals: still its, at the
// renewal count watched ($6; '' for any).  A sweep's leaves a row another
// session holds; a worker giving up its own job waits for it.
const std::string &lapsed_sql(bool sweep) {
  static const std::string where = "id = $1 AND worker = $2 AND status = 2 AND ($6 = '' OR renewals::text = $6)";
  static const std::string swept = "UPDATE velrix_jobs SET " + lost_run("$5") + unheld(where) + " RETURNING 1";
  static const std::string own = "UPDATE velrix_jobs SET " + lost_run("$5") + " WHERE " + where;
  return sweep ? swept : own;
}

// The renewals of the running jobs as this process saw them, on its own
// monotonic clock.
class RenewalWatch {
 public:
  // The jobs of `held` whose renewal count stood still for longer than
  // their lease since this process first saw it.  `only`: `held` lists
  // that job alone (else every running job): what it no longer lists is
  // forgotten.
  std::vector<PgHold> stalled(const std::vector<PgHold> &held, const std::string &only) {
    const long long now = steady_ms();
    std::lock_guard<std::mutex> hold(mu_);
    auto listed = [&held](const std::string &id) {
      return std::any_of(held.begin(), held.end(), [&id](const PgHold &h) { return h.id == id; });
    };
    if (only.empty())
      std::erase_if(seen_, [&listed](const auto &s) { return !listed(s.first); });
    else if (!listed(only))
      seen_.erase(only);
    if (seen_.size() > kMost) seen_.clear();  // watched afresh
    std::vector<PgHold> out;
    for (const PgHold &h : held) {
      const auto [at, fresh] = seen_.try_emplace(h.id, Seen{h.worker, h.renewals, now});
      if (fresh) continue;
      if (at->second.worker != h.worker || at->second.renewals != h.renewals)
        at->second = Seen{h.worker, h.renewals, now};
      else if (static_cast<double>(now - at->second.since) > h.lease * 1000.0)
        out.push_back(h);
    }
    return out;
  }

 private:
  static constexpr std::size_t kMost = 100000;
  struct Seen {
    std::string worker, renewals;
    long long since;  // ms of steady_ms()
  };
  std::mutex mu_;
  std::map<std::string, Seen> seen_;
};

RenewalWatch &renewal_watch() {
  static RenewalWatch *watch = new RenewalWatch;  // never destroyed: no order at exit
  return *watch;
}

}  // namespace

void pg_hold_life(PgConn &conn, const std::string &worker) {
  conn.exec(("SELECT pg_advisory_lock_shared(" + lock_key("$1::text") + ")").c_str(), {{worker}});
}

std::unique_ptr<PgConn> pg_life_connection(const ServiceSpec &spec, const std::string &worker) {
  auto conn = std::make_unique<PgConn>(spec);
  pg_hold_life(*conn, worker);
  return conn;
}

void pg_settle_gone(PgConn &conn, const std::string &id, const std::string &me) {
  conn.exec(gone_sql().c_str(), {{id}, {me}, {std::to_string(VRX_ERROR_CSWORKER)},
                                 {std::to_string(max_attempts())}, {kSessionEnded}, {kLeaseLapsed},
                                 {std::to_string(kLeaseMost + 60.0)}});
}

bool pg_settle_lapsed(PgConn &conn, const std::vector<PgHold> &held, const std::string &only) {
  bool any = false;
  for (const PgHold &h : renewal_watch().stalled(held, only))
    any |= conn.exec(lapsed_sql(true).c_str(),
                     {{h.id}, {h.worker}, {std::to_string(VRX_ERROR_CSWORKER)},
                      {std::to_string(max_attempts())}, {kLeaseLapsed}, {h.renewals}})
               .rows() > 0;
  return any;
}

void pg_settle_lost(PgConn &conn, const std::string &me) {
  pg_settle_gone(conn, "", me);
  PgResult r = conn.exec(
      (std::string("SELECT id, worker, renewals, lease_seconds FROM velrix_jobs WHERE status = 2"
                   " AND worker IS NOT NULL AND lease_seconds IS NOT NULL AND worker <> $1 AND ") +
       kUnderLock).c_str(),
      {{me}});
  std::vector<PgHold> held;
  for (int k = 0; k < r.rows(); ++k)
    held.push_back(PgHold{r.text(k, 0), r.text(k, 1), r.text(k, 2), std::atof(r.text(k, 3).c_str())});
  r = PgResult();
  pg_settle_lapsed(conn, held, "");
}

void pg_give_up(PgConn &conn, const std::string &id, const std::string &me) {
  conn.exec(lapsed_sql(false).c_str(), {{id}, {me}, {std::to_string(VRX_ERROR_CSWORKER)},
                                   {std::to_string(max_attempts())}, {kLeaseLapsed}, {""}});
}

}  // namespace vrx::batch
