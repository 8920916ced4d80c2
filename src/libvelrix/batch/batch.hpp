// The local job service behind the batch functions: a job store on this
// machine (one folder per user), jobs in it, and the worker processes that
// solve them.
//
// Layout of a store (every file reached from the store's descriptor with
// openat/mkdirat, O_NOFOLLOW | O_CLOEXEC; folders 0700, files 0600):
//   lock           flock'ed by every change of a job's state (waited for
//                  a bounded time)
//   incoming/<id>/ a job being submitted: made complete here, then renamed
//                  into jobs/ (a name is never reused)
//   jobs/<id>/     one folder per job:
//                    snapshot  the model and parameters the solve uses
//                    state     status, error code and text, the worker
//                              holding the job and its lease, the attempts
//                              lost with a worker (replaced whole, fsync'ed);
//                              a completed job's ends with its solution's
//                              record and a small solution itself
//                    log       the worker's log of the job
//                    solution.json  a completed job's solution over 64 KiB
//                    abort     made to stop the worker solving the job
//                    discarded left when the job's data are deleted
//   queue/<seq>-<id>   an empty file per SUBMITTED job, made before the job
//                      becomes SUBMITTED and removed only after it left that
//                      state, so a job waiting or running always has one;
//                      <seq> is the store's sequence (20 digits: one more
//                      than the largest in the queue), so the smallest name
//                      is the job queued first, whatever the clock said
//   workers/<token>  flock'ed by a worker for its life: a free lock (or no
//                    file) tells that the worker holding a job is gone
//   slots/<k>      flock'ed by a worker for its life: at most one worker
//                  per available CPU and store
//   settled        the jobs a worker's sweep saw settled, with their state
//                  files' identity (UnqueuedSweep): a cache, rebuilt when
//                  lost or damaged
//
// Every change of a job spans writes whose every prefix a reader settles:
// a queue entry of a job that is not SUBMITTED is dropped by the worker
// that meets it; a job held by a worker that is gone or past its lease goes
// back to waiting with one more lost attempt (FAILED after max_attempts()).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "solverapi/velrix_c.h"

namespace vrx::batch {

enum Status : int { kCreated = 1, kSubmitted = 2, kAborted = 3, kFailed = 4, kCompleted = 5 };

// A failure inside the service: its code and text reach the caller's
// environment or model at the entry point.
struct JobError {
  int code;
  std::string text;
  bool resources = false;  // the process ran short (descriptors, memory, disk)
  int error = 0;           // the system's errno behind it (fail_errno), else 0
  std::string id = {};     // a submission whose outcome is unknown: the job's ID
  bool passing = false;    // the database server's condition that passes (a lock, a
                           // conflict, a cancel): the statement may be run again
};
[[noreturn]] void fail_job(int code, std::string text);
// The system's text of errno, prefixed by what failed.
[[noreturn]] void fail_errno(int code, const std::string &what);
// Whether errno `e` says the disk ran short (full, over quota, over the
// process's file size limit): the store waits for room, the job is sound.
bool disk_short(int e);

// An open file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd &operator=(Fd &&o) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {  // the descriptor, no longer closed here
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Folders and files below a folder's descriptor (never following links).
Fd open_dir_at(int dir, const char *name);          // invalid when absent
Fd open_file_at(int dir, const char *name, int flags);  // flags beyond O_NOFOLLOW|O_CLOEXEC
void make_dir_at(int dir, const char *name);         // an existing one is fine
std::string read_file_at(int dir, const char *name);  // JobError when unreadable
std::string read_open_file(const Fd &fd, const char *name);  // the same, opened
// Writes a whole file under a temporary name, then renames it over `name`
// (fsync'ed first when `durable`: what must outlast a crash of the system);
// `point` names the fault point of the write (batch/faults.hpp).
void replace_file_at(int dir, const char *name, const std::string &data,
                     const char *point = nullptr, bool durable = true);
// The same, the temporary file named `tmp` and left in place (fsync'ed):
// renamed over `name` later with renameat.
void write_file_at(int dir, const char *tmp, const std::string &data, const char *point);
// fsync of a folder, so that a rename in it lasts.
void sync_dir(int dir);
// The names in a folder but "." and ".." (none when it cannot be read).
std::vector<std::string> names_in(int dir);

// An open job store.
class JobStore {
 public:
  // The store at `path`, created (0700) when missing; an existing one must
  // be this user's folder without group or other access.
  explicit JobStore(std::string path);
  const std::string &path() const { return path_; }
  int dir() const { return dir_.get(); }
  int jobs() const { return jobs_.get(); }
  int queue() const { return queue_.get(); }
  int slots() const { return slots_.get(); }
  int incoming() const { return incoming_.get(); }
  int workers() const { return workers_.get(); }
  // Closes the folders but the store's own and its queue: what a process
  // short of descriptors keeps to tell the waiting jobs why.
  void close_folders();
  // Opens the queue folder again where the one held is no longer the
  // store's (removed, or removed and made anew): what a long-lived worker
  // calls before it reads the queue.
  void reopen_queue();

 private:
  std::string path_;
  Fd dir_, jobs_, queue_, slots_, incoming_, workers_;
};

// The store an environment selects: CSManager when set (an absolute path),
// else $XDG_STATE_HOME/vivazade/batch, else ~/.local/state/vivazade/batch.
std::string store_path_of(const VRXenv *env);

// The store's lock, held while it lives (a state change, a queue change).
// Waited for at most lock_timeout() seconds, then JobError VRX_ERROR_CLOUD
// naming the store; a signal arriving meanwhile ends the wait the same way.
class StoreLock {
 public:
  explicit StoreLock(const JobStore &store);
  ~StoreLock();
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;

 private:
  Fd fd_;
};

// Job IDs: 32 lowercase hexadecimal characters.
inline constexpr int kIdLength = 32;
bool valid_id(const char *id);
// JobError "no such job" for an ID of another form.
void check_id(const char *id);
std::string new_id();  // from the system's random source

// What the state file holds.
struct JobState {
  int status = kCreated;
  int code = 0;            // BatchErrorCode
  std::string message;     // BatchErrorMessage
  bool taken = false;      // a worker took the job
  long worker = 0;         // that worker's process id (tests only)
  std::string owner;       // the token of the worker holding the job
  long long lease = 0;     // its lease: until then (ms of steady_ms())
  int attempts = 0;        // runs lost with their worker since submission
};
JobState read_state(int jobdir);
// Under the store lock.  A job held by a worker (taken, renewed, handed
// back) need not outlast a crash of the system, which ends its worker too:
// those writes pass durable = false.
void write_state(int jobdir, const JobState &s, const char *point = nullptr, bool durable = true);
// The state file's text (a final state is prepared in a file of its own,
// fsync'ed outside the lock, and only renamed into place under it).
std::string state_text(const JobState &s);
// Every stored solution carries a record: the ID of the job it belongs to,
// its size and a checksum over that ID and every byte of the JSON
// (solution_record(), "ID BYTES SUM").  check_solution() refuses a solution
// that does not match its record, or whose record is malformed or names
// another job, with VRX_ERROR_FILE_READ and a text naming the job and what
// is wrong, as does damaged_solution().
std::string solution_record(const std::string &id, const std::string &json);
void check_solution(const std::string &id, const std::string &json, const std::string &record);
[[noreturn]] void damaged_solution(const std::string &id, const std::string &what);
// FNV-1a, 64 bits, of the bytes, from `h` (another checksum to go on from).
inline constexpr std::uint64_t kChecksumStart = 1469598103934665603ULL;
std::uint64_t checksum_of(const char *p, std::size_t n, std::uint64_t h = kChecksumStart);
// A COMPLETED state ends with its solution's record: the line "solution
// RECORD" and then the JSON text itself (up to kInlineSolution bytes), or
// the line "solution.json RECORD" for a larger one, kept in the file
// solution.json.  solution_lines() makes that end; stored_solution_of()
// reads it back from a state's text (damaged_solution() when it has none).
inline constexpr std::size_t kInlineSolution = 64 * 1024;
std::string solution_lines(const std::string &id, const std::string &json);
struct StateSolution {
  bool apart = false;   // in solution.json (else `json` holds it)
  std::string record;   // its record, unchecked
  std::string json;
};
StateSolution stored_solution_of(const std::string &id, const std::string &state);
// A solution with its record behind a NUL byte (which JSON text never
// holds; a reader of the text as a C string sees the JSON alone), as a
// database row keeps it; unsealed_solution() checks and strips the record.
std::string sealed_solution(const std::string &id, const std::string &json);
std::string unsealed_solution(const std::string &id, const std::string &data);

// Settings from the environment: the lease of a worker on a job
// (VELRIX_BATCH_LEASE, 30 s), the runs a job may lose with their worker
// before it fails (VELRIX_BATCH_ATTEMPTS, 3), how long the store lock is
// waited for (VELRIX_BATCH_LOCK_TIMEOUT, 10 s), the longest statement of a
// database session (VELRIX_BATCH_STATEMENT_TIMEOUT, 120 s), the largest
// solution a service stores (VELRIX_BATCH_RESULT_LIMIT, 1 GiB - 1).
// No lease is longer than kLeaseMost seconds (a day): a job held past now
// by more than that holds no lease the library granted.
inline constexpr double kLeaseMost = 86400.0;
double lease_seconds();
double lease_of(double lease);  // a worker's lease: `lease`, else lease_seconds(), capped
int max_attempts();
double lock_timeout();
double statement_timeout();
std::size_t result_limit();
long long now_ms();     // the real-time clock (file times)
long long steady_ms();  // the machine's monotonic clock (leases, waits)
// The FAILED text of a job that lost its worker `attempts` times.
std::string lost_text(int attempts);
// Whether the worker holding the job is gone (its lock free, or no file)
// or past its lease.  A gone worker's file is removed.
bool holder_lost(const JobStore &store, const JobState &s);
// Hands a job whose holder is lost back to waiting, one attempt more, or
// FAILED with VRX_ERROR_CSWORKER past max_attempts(); writes the state.
void settle_lost(int jobdir, JobState &s);

// The job's folder; JobError "no such job" for an ID of another form (the
// file system is not asked) or one the store does not hold.
Fd open_job(const JobStore &store, const char *id);
// The job's state under the store lock, a job whose holder is lost
// settled first (settle_lost), a waiting one without a queue entry queued
// again (requeue_unqueued).
JobState settled_state(const JobStore &store, const std::string &id, int jobdir);

// A SUBMITTED job that no worker holds and that has no queue entry (removed
// by hand, the queue folder made anew, a state file restored over a
// finished job's) is queued again (under the store lock); whether it was.
bool requeue_unqueued(const JobStore &store, const std::string &id, const JobState &s);
// A worker's sweep of the store for such jobs.  What it saw settled (its
// state file's inode, size, modification and change times) is not read
// again while unchanged: the store's file `settled` keeps that for the
// next worker, so that one that starts reads the states changed since.
// A state written anew, or over in place, or a file moved or copied in,
// has another change time; a file the index does not match is read.
class UnqueuedSweep {
 public:
  void run(const JobStore &store);

 private:
  struct Seen {
    ino_t ino;
    long long size, mtime, ctime;  // times in ns
    bool operator==(const Seen &) const = default;
  };
  struct Settled {
    Seen seen;
    unsigned run;  // the last run that found the job in the store
  };
  static Seen seen_of(const struct stat &st);
  void load(const JobStore &store);
  void save(const JobStore &store) const;
  std::unordered_map<std::string, Settled> settled_;
  unsigned runs_ = 0;
  std::size_t unsaved_ = 0;  // changes since the index was last read or written
};

// Puts a job in the queue (under the store lock) at its end: the entry's
// number is one more than the largest in the queue; the entry's name.  The
// caller fsyncs the queue's folder once it let the lock go.
std::string enqueue(const JobStore &store, const std::string &id, const char *point = nullptr);
// An entry's number (its place in the queue); kEntryNumberMost for one
// past what 64 bits hold.
inline constexpr unsigned long long kEntryNumberMost = 10000000000000000000ULL;  // 10^19
unsigned long long entry_number(const std::string &entry);
// Removes every queue entry of the job.
void dequeue_all(const JobStore &store, const std::string &id);
// The queue's entries, oldest first.
std::vector<std::string> queued_jobs(const JobStore &store);
// The job an entry of queued_jobs() queues (its name ends in the job's ID).
inline std::string job_of_entry(const std::string &entry) { return entry.substr(entry.size() - kIdLength); }
// A job a worker could not take stays queued and is tried again later: its
// queue entry's modification time, set after the entry was made, is the
// time of the next try (a time ahead of now puts the entry off; it needs no
// room on the disk to set) and the entry holds the count of tries and why
// the last one failed.  An entry whose time was never set (its change time
// is its modification time) is due at once, whatever the clock said as it
// was made.  The store puts a try off by kTakeDelayMax at most: an entry
// whose time was set further ahead (the clock set back after a try, a
// store restored with its files' times) is due kTakeDelayMax from the
// first look at it.
struct TakeTries {
  int tries = 0;      // failed takes
  int errors = 0;     // of those, failures other than a short disk
  std::string why;    // the last failure's text
  long long due = 0;  // the next try (ms of now_ms(), kTakeDelayMax from now at most
                      // unless failed); 0 when unknown or never put off
  int failed = 0;     // the job's code when it failed for good (fail_entry)
};
// The tries recorded in an entry (none when it holds nothing).
TakeTries take_tries(const JobStore &store, const std::string &entry);
// Whether the entry's job may be taken now (not put off); an entry dated
// more than kTakeDelayMax ahead of `now` gets the time now + kTakeDelayMax
// (under the store lock).
bool entry_due(const JobStore &store, const std::string &entry, long long now);
// Records a failed take of the entry's job (`counted`: not a short disk)
// and puts the entry off, the longer the more tries and the older the
// entry (at most kTakeDelayMax); the record.  Under the store lock.
TakeTries put_off(const JobStore &store, const std::string &entry, bool counted,
                  const std::string &why);
inline constexpr long long kTakeDelayMax = 30000;  // ms
// Takes failing for another cause than a short disk this often end the job
// FAILED with the cause.
inline constexpr int kTakeErrors = 4;
// Forgets the tries of an entry whose job was taken.
void clear_tries(const JobStore &store, const std::string &entry);
// A job that failed for good (kTakeErrors tries) whose folder takes no
// state (it may not be written, a folder stands where a file goes): its
// entry holds the failure, is never due again, and the job reads as FAILED
// with the code and kNotTakenText and the cause until a retry or discard
// removes the entry.  Under the store lock; whether the entry holds it.
inline constexpr const char *kNotTakenText = "No worker could take the batch job: ";
bool fail_entry(const JobStore &store, const std::string &entry, int code, const std::string &why);
// A SUBMITTED job no worker holds whose entry holds its failure: `s` made
// FAILED with it; true then.  Else, with `say_why`, why it waits (put off
// after a failed take) in an empty s.message.
bool failed_in_entry(const JobStore &store, const std::string &id, JobState &s,
                     bool say_why = false);
// Starts a worker when jobs wait and a worker slot is free.
void start_worker_if_needed(const JobStore &store);
// Starts the library's worker executable with these arguments, its
// environment this process's with the "NAME=value" entries of `vars` added
// (replacing the same names).
void spawn_worker(const std::vector<std::string> &args, const std::vector<std::string> &vars);
// Whether a worker slot of the store is free now (true for a process short
// of descriptors, which cannot tell); a slot taken for the caller's life
// (an invalid descriptor when every one is taken; JobError "Too many open
// files" when the process ran short looking for one).
bool any_free_slot(const JobStore &store);
Fd take_slot(const JobStore &store);
// Worker slots of a store: the CPUs this process may run on.
int slot_count();
// True while any worker holds a slot of the store.
bool any_worker(const JobStore &store);

// The snapshot of a claimed, updated model and its environment's
// parameters (not the secret ones, nor those naming files), unsealed;
// seal_snapshot() binds it to the ID of the job it is submitted as, once
// that ID exists and before the snapshot is stored.
std::string snapshot_of(VRXmodel *m);
void seal_snapshot(std::string &snapshot, const std::string &id);
// A new model, on a new started environment, from the snapshot of job `id`;
// JobError (VRX_ERROR_FILE_READ) for a snapshot that is unreadable, of
// another version, corrupt, or sealed for another job.  With a log
// callback, the environment logs to it (the parameters as they are set).
VRXmodel *model_of_snapshot(const std::string &data, const std::string &id, VRXlogcallback log,
                            void *logdata);

}  // namespace vrx::batch
