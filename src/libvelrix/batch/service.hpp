// A job service: where jobs live and how their states change.  Two kinds
// stand behind the batch functions: the local job store (a folder on this
// machine) and the PostgreSQL job service (a database that workers on many
// machines share).  Every operation checks the edges of the job's state the
// same way and fails with the same codes and texts on both.
#pragma once

#include <memory>
#include <string>

#include "batch/batch.hpp"

namespace vrx::batch {

// What an environment names as its job service: CSManager (or the default
// local store) and the settings a database connection takes.  The token is
// held in memory only; nothing shows it.
struct ServiceSpec {
  std::string manager;        // an absolute path, or a PostgreSQL URI
  std::string token;          // CSAuthToken: the password, when set
  std::string app;            // CSAppName: the connection's application name
  bool tls_insecure = false;  // CSTLSInsecure: TLS required, not verified
  bool remote() const;        // the PostgreSQL job service
};
ServiceSpec service_of(const VRXenv *env);

class Service {
 public:
  virtual ~Service() = default;
  // A new job holding the snapshot, SUBMITTED and waiting for a worker.
  // The snapshot is sealed with the job's ID (seal_snapshot) as the ID is
  // made, before it is stored.
  virtual std::string submit(std::string snapshot) = 0;
  // The job's state; a job whose worker is gone (died, or lost past its
  // lease) becomes FAILED with VRX_ERROR_CSWORKER first.
  virtual JobState state(const std::string &id) = 0;
  // Starts a worker on this machine when jobs wait and one may start.
  virtual void start_workers() = 0;
  // The requests, along the allowed edges only (refuse_request otherwise).
  virtual void abort(const std::string &id) = 0;
  virtual void retry(const std::string &id) = 0;
  virtual void discard(const std::string &id) = 0;
  // The JSON solution of a COMPLETED job ("" when the solve found none).
  virtual std::string solution(const std::string &id) = 0;
  // For the test entry points: the process id of the worker solving the
  // job (0: none), and whether any worker this machine started still runs.
  virtual long worker_of(const std::string &id) = 0;
  virtual bool any_worker() = 0;
};

// The environment whose log receives the database server's notices (warnings,
// notices) on this thread while an object of this class lives; with none,
// they are dropped (never written to the standard error stream).
class NoticesTo {
 public:
  explicit NoticesTo(VRXenv *env);
  ~NoticesTo();
  NoticesTo(const NoticesTo &) = delete;
  NoticesTo &operator=(const NoticesTo &) = delete;

 private:
  VRXenv *before_;
};

// The service a spec names, opened (the local store made when missing, the
// database reached and its schema checked).  JobError on failure.
std::unique_ptr<Service> open_service(const ServiceSpec &spec);
std::unique_ptr<Service> open_local_service(const std::string &path);
std::unique_ptr<Service> open_database_service(const ServiceSpec &spec);

// The texts and checks both services share.
const char *status_name(int status);
[[noreturn]] void refuse_request(const char *request, const std::string &id, int status);
[[noreturn]] void no_such_job(const char *id);
[[noreturn]] void job_discarded();
// abort: from CREATED or SUBMITTED; retry: from FAILED or ABORTED.
void check_abort(const std::string &id, int status);
void check_retry(const std::string &id, int status);
[[noreturn]] void no_solution(const std::string &id, int status);
inline constexpr const char *kWorkerGone = "The worker solving the job ended without finishing it";
// A job whose result the service could not store (a full disk, a store
// error, a result over the store's limit) is FAILED with this code and the
// text followed by the cause.
inline constexpr int kResultNotStored = VRX_ERROR_FILE_WRITE;
inline constexpr const char *kResultNotStoredText =
    "The batch job service could not store the job's result: ";

// SIGTERM and SIGINT ask a worker loop to stop while an object of this
// class lives (the earlier handlers are back when it goes): it takes no new
// job, stops the running solve and hands its job back without counting an
// attempt, and returns 0.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

 private:
  struct Saved;
  Saved *saved_;
};
bool worker_stop_requested();

// Finished jobs and discard marks older than this many days are removed
// (VELRIX_BATCH_RETENTION_DAYS, 30 by default); a worker prunes when it
// starts, at most once an hour.
double retention_days();
void prune_store(const JobStore &store);

// The worker's loop on a service: solves the waiting jobs, oldest first,
// holding each job under a lease of `lease` seconds (0: lease_seconds())
// that it renews.  The local store's worker ends when none waits; the
// database's waits for new jobs until it was idle `idle` seconds
// (negative: for ever).
int run_worker(const std::string &service, double idle, double lease);
int run_local_worker(const std::string &path, double lease);
int run_database_worker(const ServiceSpec &spec, double idle, double lease);

}  // namespace vrx::batch
