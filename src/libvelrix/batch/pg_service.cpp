// The PostgreSQL job service: the service's operations as transactions on
// the job's row, along the allowed edges only.
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "batch/faults.hpp"
#include "batch/pg_conn.hpp"
#include "batch/pg_jobs.hpp"

namespace vrx::batch {

namespace {

// How long a submission whose connection broke tries the service again:
// longer than a server takes to restart (a few seconds).  The test build
// reads a shorter window from VELRIX_BATCH_TEST_RESUBMIT.
long resubmit_seconds() {
#ifdef VIVAZADE_TESTING
  if (const char *s = std::getenv("VELRIX_BATCH_TEST_RESUBMIT"); s && *s) return std::atol(s);
#endif
  return 30;
}

// The job's row, locked for the transaction: its status; no_such_job or
// job_discarded when there is none to change.
int locked_status(PgConn &conn, const std::string &id) {
  PgResult r = conn.exec("SELECT status, discarded FROM velrix_jobs WHERE id = $1 FOR UPDATE", {{id}});
  if (r.rows() == 0) no_such_job(id.c_str());
  if (r.text(0, 1) == "t") job_discarded();
  return static_cast<int>(r.number(0, 0));
}

// The job's rows, unless a job of that ID is stored already.
void insert_job(PgConn &conn, const std::string &id, const std::string &app,
                const std::string &snapshot) {
  in_transaction(conn, [&] {
    PgResult r = conn.exec("INSERT INTO velrix_jobs (id, seq, status, app, submitted)"
                           " VALUES ($1, nextval('velrix_job_seq'), 2, $2, now())"
                           " ON CONFLICT (id) DO NOTHING RETURNING 1",
                           {{id}, {app}});
    if (r.rows() == 0) return;  // stored by an earlier try
    conn.exec("INSERT INTO velrix_snapshots (id, data) VALUES ($1, $2)", {{id}, pg_bytes(snapshot)});
    fault_at("submit.inserted");
    conn.exec("SELECT pg_notify('velrix_jobs', '')");
  });
}

class DatabaseService final : public Service {
 public:
  explicit DatabaseService(const ServiceSpec &spec)
      : spec_(spec), held_(take_connection(spec)), conn_(*held_) {
    conn_.cancel_on_interrupt();  // Ctrl-C ends a wait for a job's row at once
  }
  ~DatabaseService() override { give_connection(spec_, std::move(held_)); }

  // The ID is made before anything is sent.  When the connection breaks
  // during the submission, its COMMIT may or may not have reached the
  // server: the same submission goes again under the same ID on a new
  // connection, and a row of that ID (committed by the first, or still
  // being committed: the insert waits for it) means the job is stored.
  // The service is tried again for up to resubmit_seconds(), longer than
  // a server takes to restart; past that, the error says whether the job was
  // stored is unknown and carries its ID.
  std::string submit(std::string snapshot) override {
    const std::string id = new_id();
    seal_snapshot(snapshot, id);
    std::string first;
    try {
      insert_job(conn_, id, spec_.app, snapshot);
      return id;
    } catch (const JobError &e) {
      if (conn_.ok()) throw;  // refused by the server: nothing is stored
      first = e.text;
    }
    std::string last;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      try {
        PgConn fresh(spec_);
        insert_job(fresh, id, spec_.app, snapshot);
        return id;
      } catch (const JobError &e) {
        last = e.text;
      }
      timespec now;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec >= resubmit_seconds()) break;
      const timespec pause{0, 500000000};
      if (::nanosleep(&pause, nullptr) != 0 && errno == EINTR) break;  // Ctrl-C: no longer
    }
    throw JobError{VRX_ERROR_CLOUD,
                   first + "; whether batch job " + id + " was stored is unknown (" + last + ")",
                   false, 0, id};
  }

  // The job's run settled first: its holder gone, or (as this process
  // watches it) renewing no more.  Read without a lock: a worker stopped
  // inside the transaction that stores the job's result holds none of
  // this up (the settling leaves a row another session holds).
  JobState state(const std::string &id) override {
    pg_settle_gone(conn_, id);
    for (;;) {
      PgResult r = conn_.exec(
          (std::string("SELECT status, error_code, error_text, discarded, worker IS NOT NULL,"
                       " coalesce(worker_pid, 0), worker, renewals, lease_seconds, coalesce(") +
           kUnderLock + ", false) FROM velrix_jobs WHERE id = $1").c_str(),
          {{id}});
      if (r.rows() == 0) no_such_job(id.c_str());
      if (r.text(0, 3) == "t") job_discarded();
      JobState s;
      s.status = static_cast<int>(r.number(0, 0));
      s.code = static_cast<int>(r.number(0, 1));
      s.message = r.text(0, 2);
      s.taken = r.text(0, 4) == "t";
      s.worker = r.number(0, 5);
      std::vector<PgHold> held;
      if (s.status == kSubmitted && s.taken && !r.null(0, 8) && r.text(0, 9) == "t")
        held.push_back(PgHold{id, r.text(0, 6), r.text(0, 7), std::atof(r.text(0, 8).c_str())});
      if (!pg_settle_lapsed(conn_, held, id)) return s;  // else read as it is now
    }
  }

  void start_workers() override {
    const std::string slots = pg_local_slots();
    if (slots.empty()) return;  // not asked to start workers here
    PgResult r = conn_.exec(
        "SELECT EXISTS (SELECT 1 FROM velrix_jobs"
        " WHERE status = 2 AND worker IS NULL AND NOT discarded)");
    if (r.text(0, 0) != "t") return;
    const JobStore local(slots);
    if (!any_free_slot(local)) return;
    std::vector<std::string> vars{"VELRIX_BATCH_SERVICE=" + spec_.manager};
    if (!spec_.token.empty()) vars.push_back("PGPASSWORD=" + spec_.token);
    if (spec_.tls_insecure) vars.push_back("PGSSLMODE=require");
    if (!spec_.app.empty()) vars.push_back("PGAPPNAME=" + spec_.app);
    spawn_worker({"--idle", "0", "-"}, vars);
  }

  void abort(const std::string &id) override {
    in_transaction(conn_, [&] {
      check_abort(id, locked_status(conn_, id));
      conn_.exec((std::string("UPDATE velrix_jobs SET status = 3, finished = now(), ") + kNoLease +
                  " WHERE id = $1").c_str(),
                 {{id}});
    });
  }

  void retry(const std::string &id) override {
    in_transaction(conn_, [&] {
      check_retry(id, locked_status(conn_, id));
      conn_.exec("DELETE FROM velrix_solutions WHERE id = $1", {{id}});
      conn_.exec((std::string("UPDATE velrix_jobs SET status = 2, error_code = 0, error_text = '',"
                              " lost = 0, seq = nextval('velrix_job_seq'), submitted = now(), started = NULL,"
                              " finished = NULL, ") + kNoLease + " WHERE id = $1").c_str(),
                 {{id}});
      conn_.exec("SELECT pg_notify('velrix_jobs', '')");
    });
  }

  void discard(const std::string &id) override {
    in_transaction(conn_, [&] {
      locked_status(conn_, id);
      conn_.exec("DELETE FROM velrix_snapshots WHERE id = $1", {{id}});
      conn_.exec("DELETE FROM velrix_solutions WHERE id = $1", {{id}});
      conn_.exec((std::string("UPDATE velrix_jobs SET discarded = true, error_text = '',"
                              " finished = coalesce(finished, now()), ") +
                  kNoLease + " WHERE id = $1").c_str(),
                 {{id}});
    });
  }

  std::string solution(const std::string &id) override {
    const JobState s = state(id);
    if (s.status != kCompleted) no_solution(id, s.status);
    PgResult r = conn_.exec("SELECT data FROM velrix_solutions WHERE id = $1", {{id}}, true);
    if (r.rows() == 0) {
      state(id);  // a job discarded meanwhile says so
      damaged_solution(id, "is missing: its row in velrix_solutions is gone");
    }
    if (r.null(0, 0)) damaged_solution(id, "is missing: its row in velrix_solutions holds no data");
    return unsealed_solution(id, r.text(0, 0));
  }

  long worker_of(const std::string &id) override { return state(id).worker; }

  bool any_worker() override {
    const std::string slots = pg_local_slots();
    return !slots.empty() && batch::any_worker(JobStore(slots));
  }

 private:
  ServiceSpec spec_;
  std::unique_ptr<PgConn> held_;
  PgConn &conn_;
};

}  // namespace

std::string pg_local_slots() {
  const char *dir = std::getenv("VELRIX_BATCH_WORKER_SLOTS");
  return dir && dir[0] == '/' ? dir : "";
}

std::unique_ptr<Service> open_database_service(const ServiceSpec &spec) {
  return std::make_unique<DatabaseService>(spec);
}

}  // namespace vrx::batch
