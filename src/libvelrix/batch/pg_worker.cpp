// A worker of the PostgreSQL job service: takes the oldest waiting job with
// FOR UPDATE SKIP LOCKED under a lease, renews the lease while it solves
// (a heartbeat on a connection of its own, which also sees an abort), and
// stores the solution and the final state in one transaction.  Both its
// connections hold the lock of its life (batch/pg_holds.cpp), which tells
// others that the jobs it holds are still in hand.  Idle, it waits on
// LISTEN velrix_jobs; a lost connection is made again.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/faults.hpp"
#include "batch/phases.hpp"
#include "batch/pg_jobs.hpp"
#include "batch/solve_job.hpp"

namespace vrx::batch {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLogLimit = 1 << 20;  // bytes of a job's log kept
constexpr int kPassingTries = 3;  // a passing condition is tried again at least this often

// A job no longer the worker's when its result is stored: the transaction
// is rolled back.
struct NotMine {};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Who holds a lease: a random ID, the host and the process.
struct Me {
  std::string id = new_id();
  std::string host;
  std::string pid = std::to_string(::getpid());
  std::string lease;  // seconds, as text
  Me() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) host = name;
  }
};

// Renews the lease on the job while the worker solves it; asks for a stop
// when the job is no longer this worker's (aborted, discarded, retried,
// failed past its lease) or when the lease cannot be renewed in time.
class Heartbeat {
 public:
  // `conn`: the heartbeat's own connection, kept from job to job.
  Heartbeat(const ServiceSpec &spec, std::unique_ptr<PgConn> &conn, const Me &me,
            const std::string &job, double lease, TickThread &on)
      : spec_(spec), conn_(conn), me_(me), job_(job), lease_(lease),
        ticker_(on, std::chrono::milliseconds(static_cast<int>(std::clamp(lease / 4.0, 0.01, 0.5) * 1000.0)),
                [this] { return beat(); }) {}
  bool stop() const { return stop_.load(); }
  Clock::time_point renewed() const {
    std::lock_guard<std::mutex> hold(mu_);
    return renewed_;
  }

 private:
  bool beat() {
    // the first tick comes at once, when the lease taken is still fresh
    if (seconds_since(renewed()) < lease_ / 4.0) return true;
    bool mine = true, renewed = false;
    try {
      if (!conn_ || !conn_->ok()) conn_ = pg_life_connection(spec_, me_.id);
      // the renewal counted (others watch the count, not the clock) and
      // made under the lock of this run of the server
      PgResult r = conn_->exec(
          "UPDATE velrix_jobs SET lease_until = now() + $3::float8 * interval '1 second',"
          " renewals = renewals + 1, worker_run = pg_postmaster_start_time()"
          " WHERE id = $1 AND worker = $2 AND status = 2 RETURNING 1",
          {{job_}, {me_.id}, {me_.lease}});
      mine = renewed = r.rows() == 1;
      conn_->exec("UPDATE velrix_workers SET seen = now() WHERE id = $1", {{me_.id}});
    } catch (const JobError &) {
      conn_.reset();  // made again at the next beat
    }
    std::lock_guard<std::mutex> hold(mu_);
    if (renewed) renewed_ = Clock::now();
    if (!mine || seconds_since(renewed_) > lease_) stop_.store(true);
    return !stop_.load();
  }

  const ServiceSpec &spec_;
  std::unique_ptr<PgConn> &conn_;
  const Me &me_;
  const std::string job_;
  const double lease_;
  mutable std::mutex mu_;
  Clock::time_point renewed_ = Clock::now();
  std::atomic<bool> stop_{false};
  Ticker ticker_;  // last: it starts once the rest is made, and goes first
};

// What the server said of a failed statement: the first line of its
// message, without the severity and the prefix this library adds.
std::string server_said(std::string text) {
  for (const char *prefix : {"The batch job service failed: ", "ERROR:  "})
    if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
  text.erase(std::min(text.find('\n'), text.size()));
  return text;
}

int keep_log(char *msg, void *logp) {
  std::string &log = *static_cast<std::string *>(logp);
  if (log.size() < kLogLimit) log += msg;
  return 0;
}

class Worker {
 public:
  Worker(const ServiceSpec &spec, double lease) : spec_(spec), lease_(lease) {
    me_.lease = std::to_string(lease);
  }

  ~Worker() {
    try {
      if (conn_ && conn_->ok()) conn_->exec("DELETE FROM velrix_workers WHERE id = $1", {{me_.id}});
    } catch (const JobError &) {
    }
  }

  // The connection, made again when lost; it listens for new jobs.
  PgConn &conn() {
    if (!conn_ || !conn_->ok()) {
      conn_.reset();
      auto fresh = pg_life_connection(spec_, me_.id);
      fresh->exec("LISTEN velrix_jobs");
      fresh->exec("INSERT INTO velrix_workers (id, host, pid) VALUES ($1, $2, $3)"
                  " ON CONFLICT (id) DO UPDATE SET seen = now()",
                  {{me_.id}, {me_.host}, {me_.pid}});
      // A claim whose reply the lost connection never brought: the job goes
      // back to waiting at once, no attempt counted.
      hand_back(*fresh, "");
      conn_ = std::move(fresh);
    }
    return *conn_;
  }
  void drop() { conn_.reset(); }

  // The heartbeats' connection, which holds the lock of the worker's life
  // beside the main one: made before the first claim and looked after with
  // the housekeeping (this worker's sign of life goes through it), so that
  // a main connection cut as it claims a job leaves the job with a live
  // worker, which hands it back (no attempt counted) on its new connection.
  void keep_life() {
    try {
      if (!beat_conn_ || !beat_conn_->ok()) beat_conn_ = pg_life_connection(spec_, me_.id);
      beat_conn_->exec("UPDATE velrix_workers SET seen = now() WHERE id = $1", {{me_.id}});
    } catch (const JobError &) {
      beat_conn_.reset();  // made again at the next look (the main connection holds the lock)
      conn().exec("UPDATE velrix_workers SET seen = now() WHERE id = $1", {{me_.id}});
    }
  }

  // Removes the finished and discarded jobs older than the retention, at
  // most once an hour.
  void prune(PgConn &c) {
    if (pruned_ && seconds_since(*pruned_) < 3600.0) return;
    c.exec("DELETE FROM velrix_jobs WHERE (status IN (3, 4, 5) OR discarded)"
           " AND coalesce(finished, created) < now() - $1::float8 * interval '1 day'",
           {{std::to_string(retention_days())}});
    pruned_ = Clock::now();
  }

  // Gives a job this worker holds back to waiting without counting an
  // attempt: the job `id`, or every one for the empty ID but the one it
  // is solving.
  void hand_back(PgConn &c, const std::string &id) {
    c.exec((std::string("UPDATE velrix_jobs SET ") + kNoLease +
            " WHERE worker = $1 AND status = 2 AND ($2 = '' OR id = $2) AND id <> $3").c_str(),
           {{me_.id}, {id}, {id.empty() ? current_ : std::string()}});
  }

  // Takes the oldest waiting job and solves it; false when none waits.
  bool work_one() {
    PgConn &c = conn();
    // what lost workers left: looked at a few times a second, not per job
    // (and this worker's sign of life, which a job's first beat no longer gives)
    if (!settled_ || seconds_since(*settled_) >= 0.25) {
      pg_settle_lost(c, me_.id);
      // the rows of workers gone for long (ten leases without a sign of life)
      c.exec("DELETE FROM velrix_workers WHERE seen < now() - $1::float8 * interval '10 seconds'",
             {{me_.lease}});
      keep_life();
      settled_ = Clock::now();
    }
    prune(c);
    phase_done("housekeeping");
    if (worker_stop_requested()) return false;
    // the claim and the job's snapshot in one round trip
    PgResult r = c.exec(
        "WITH claimed AS (UPDATE velrix_jobs SET worker = $1, worker_host = $2,"
        " worker_pid = $3::integer, lease_until = now() + $4::float8 * interval '1 second',"
        " started = now(), claims = claims + 1, worker_run = pg_postmaster_start_time(),"
        " lease_seconds = $4::float8, renewals = renewals + 1, lock_holder = $1"
        " WHERE id = (SELECT id FROM velrix_jobs"
        "  WHERE status = 2 AND worker IS NULL AND NOT discarded"
        "  ORDER BY seq LIMIT 1 FOR UPDATE SKIP LOCKED)"
        " RETURNING id)"
        " SELECT claimed.id, s.data FROM claimed LEFT JOIN velrix_snapshots s ON s.id = claimed.id",
        {{me_.id}, {me_.host}, {me_.pid}, {me_.lease}}, true);
    phase_done("claim with snapshot");
    if (r.rows() == 0) return false;
    const std::string id = r.text(0, 0);
    current_ = id;
    const struct Clear {
      std::string &id;
      ~Clear() { id.clear(); }
    } clear{current_};
    fault_at("take.taken");
    if (worker_stop_requested()) {  // told to stop as it took the job
      hand_back(c, id);
      return true;
    }
    Outcome out;
    std::string log;
    const Clock::time_point claimed = Clock::now();
    // renews the lease while the job is solved and its result stored
    std::optional<Heartbeat> heart;
    if (r.null(0, 1)) {
      out.code = VRX_ERROR_FILE_READ;
      out.text = "The job's snapshot is missing";
    } else {
      const std::string data = r.text(0, 1);
      r = PgResult();
      heart.emplace(spec_, beat_conn_, me_, id, lease_, beat_ticks_);
      phase_done("start heartbeat");
      out = solve_snapshot(data, id, keep_log, &log, watch_ticks_,
                           [&heart] { return heart->stop() || worker_stop_requested(); });
    }
    if (!out.stopped) {
      finish(id, out, log, [&] { return heart ? heart->renewed() : claimed; });
      phase_done("store result");
      phase_job();
    } else if (worker_stop_requested()) {
      try {
        hand_back(conn(), id);
      } catch (const JobError &) {
        // given back as this worker's sessions end
      }
    } else {
      // its heartbeat stopped the solve: the job is no longer its own, or
      // its lease could not be renewed in time (a lost run, given back if
      // the job is still its own)
      try {
        pg_give_up(conn(), id, me_.id);
      } catch (const JobError &) {
        // others see its renewals stop
      }
    }
    return true;
  }

  // Waits for a notification of a new job, at most `seconds`.
  void wait(double seconds) {
    PgConn &c = conn();
    if (c.notified()) return;
    pollfd p{c.socket(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(seconds * 1000.0));
    c.notified();
  }

 private:
  // The outcome and the job's final state in one transaction, while the
  // lease is this worker's (`renewed`: when it was last renewed; the
  // heartbeat renews it meanwhile).  On a lost connection it is tried again
  // on a new one until the lease would have run out.  A passing condition
  // of the server (a lock not had in time, a serialization failure or a
  // deadlock, a statement cancelled or past its timeout) is waited out: tried
  // again for up to the statement timeout, at least kPassingTries times.  A
  // result the service refuses (a full disk, no right, a table gone, a
  // value over its limits), or a passing condition that lasts longer, fails
  // the job with the cause.
  void finish(const std::string &id, const Outcome &out, const std::string &log,
              const std::function<Clock::time_point()> &renewed) {
    std::string refused;  // why the service would not store the result
    if (!out.code && out.json.size() > result_limit())
      refused = "the solution (" + std::to_string(out.json.size()) +
                " bytes) is over the service's limit of " + std::to_string(result_limit()) +
                " bytes";
    int passing_tries = 0;
    std::optional<Clock::time_point> failing_since;  // since the first failure
    Clock::time_point passing_since;
    // whether a passing condition is still waited out
    auto patient = [&] {
      return passing_tries < kPassingTries || seconds_since(passing_since) < statement_timeout();
    };
    for (;;) {
      try {
        PgConn &c = conn();
        const bool store = refused.empty();
        const int status = store && !out.code ? kCompleted : kFailed;
        const int code = store ? out.code : kResultNotStored;
        const std::string text = store ? out.text : kResultNotStoredText + refused;
        in_transaction(c, [&] {
          // the result first: the job's row is locked only once the result
          // is in (the heartbeat's renewal never waits for its INSERT)
          if (const int e = store ? fault_at("finish.solution") : 0)
            fail_job(VRX_ERROR_CLOUD, std::string("The batch job service failed: ") + std::strerror(e));
          // the table that refused the result may refuse its log as well:
          // the final state is stored without it then
          if (!store) c.exec("SAVEPOINT refused");
          try {
            c.exec("INSERT INTO velrix_solutions (id, data, log) VALUES ($1, $2, $3)"
                   " ON CONFLICT (id) DO UPDATE SET data = EXCLUDED.data, log = EXCLUDED.log",
                   {{id},
                    status == kCompleted ? pg_bytes(sealed_solution(id, out.json)) : pg_null(),
                    pg_bytes(log)});
          } catch (const JobError &e) {
            if (store || !c.ok() || (e.passing && patient())) throw;
            c.exec("ROLLBACK TO SAVEPOINT refused");
          }
          PgResult r = c.exec(
              (std::string("UPDATE velrix_jobs SET status = $3::integer, error_code = $4::integer,"
                           " error_text = $5, finished = now(), solved_by = $6, ") + kNoLease +
               " WHERE id = $1 AND worker = $2 AND status = 2 RETURNING 1").c_str(),
              {{id}, {me_.id}, {std::to_string(status)}, {std::to_string(code)}, {text},
               {me_.host + ":" + me_.pid}});
          if (r.rows() == 0) throw NotMine{};  // rolled back: no longer this worker's job
          fault_at("finish.commit");  // the final state stored, its row locked until the COMMIT
        });
        fault_at("finish.done");
        return;
      } catch (const NotMine &) {
        return;
      } catch (const JobError &e) {
        if (!failing_since) failing_since = Clock::now();
        const bool standing = conn_ && conn_->ok();
        if (standing && e.passing) {
          if (passing_tries++ == 0) passing_since = Clock::now();
          if (patient()) {
            if (worker_stop_requested()) {  // told to stop: the job goes back to the queue
              try {
                hand_back(*conn_, id);
              } catch (const JobError &) {
                // given back as this worker's sessions end
              }
              return;
            }
            pause(std::min(0.25 * (1 << std::min(passing_tries - 1, 3)), 2.0));
            continue;
          }
        }
        if (standing && refused.empty()) {
          refused = server_said(e.text);  // the server refused the result: fail the job with why
          continue;
        }
        drop();
        // given up: the lease ran out, or the heartbeat renewed it while
        // storing failed for longer than a lease and a statement (the job
        // goes back as its renewals stop, or at once when this worker's
        // new connection hands back what it holds)
        if (seconds_since(renewed()) > lease_ ||
            seconds_since(*failing_since) > lease_ + statement_timeout())
          return;
        pause(0.25);
      }
    }
  }

  ServiceSpec spec_;
  double lease_;
  Me me_;
  std::unique_ptr<PgConn> conn_;
  std::unique_ptr<PgConn> beat_conn_;  // the heartbeats'
  // the solves' stop watchers and the heartbeats, each on a thread kept
  // from job to job (a heartbeat waiting for the server delays no stop)
  TickThread watch_ticks_, beat_ticks_;
  std::optional<Clock::time_point> pruned_;
  std::optional<Clock::time_point> settled_;
  std::string current_;  // the job being solved
};


}  // namespace

int run_database_worker(const ServiceSpec &spec, double idle, double lease) {
  StopSignals signals;
  Fd slot;
  const std::string slots = pg_local_slots();
  if (!slots.empty()) {
    slot = take_slot(JobStore(slots));
    if (!slot) return 0;  // as many workers run here as may
  }
  Worker worker(spec, lease_of(lease));
  const struct Report {
    ~Report() { phases_report(); }
  } report;
  Clock::time_point idle_since = Clock::now();
  bool ever_connected = false;
  std::string said;  // the last failure told
  for (;;) {
    if (worker_stop_requested()) return 0;
    const bool idle_over = idle >= 0.0 && seconds_since(idle_since) >= idle;
    try {
      if (worker.work_one()) {
        idle_since = Clock::now();
        ever_connected = true;
        continue;
      }
      ever_connected = true;
      if (idle_over) return 0;
      worker.wait(idle < 0.0 ? 0.5 : std::min(0.5, idle - seconds_since(idle_since)) + 0.01);
      phase_done("idle");
    } catch (const JobError &e) {
      worker.drop();
      if (e.text != said) {  // to whoever started the worker (free of passwords)
        std::fprintf(stderr, "velrix-batchworker: %s\n", e.text.c_str());
        said = e.text;
      }
      if (!ever_connected && idle_over) return e.code;  // the service was never reached
      if (idle_over || worker_stop_requested()) return 0;
      pause(0.5);
    }
  }
}

}  // namespace vrx::batch
