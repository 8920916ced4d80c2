// A connection to the PostgreSQL job service and the statements on it:
// every value goes as a bound parameter, never into the statement's text.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "batch/service.hpp"

namespace vrx::batch {

// One parameter of a statement: text, or bytes (bytea) when binary.
struct PgParam {
  std::string value;
  bool binary = false;
  bool null = false;
};
PgParam pg_bytes(std::string data);
PgParam pg_null();

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(void *res) : res_(res) {}
  ~PgResult();
  PgResult(PgResult &&o) noexcept : res_(o.res_) { o.res_ = nullptr; }
  PgResult &operator=(PgResult &&o) noexcept;
  PgResult(const PgResult &) = delete;
  PgResult &operator=(const PgResult &) = delete;
  int rows() const;
  bool null(int row, int col) const;
  std::string text(int row, int col) const;  // the value's bytes as they came
  long number(int row, int col) const;
  void *get() const { return res_; }

 private:
  void *res_ = nullptr;
};

class PgConn {
 public:
  // Connects, and creates the schema on first use (or refuses a newer one).
  // JobError VRX_ERROR_CLOUD on failure, its text free of any password.
  explicit PgConn(const ServiceSpec &spec);
  ~PgConn();
  PgConn(const PgConn &) = delete;
  PgConn &operator=(const PgConn &) = delete;

  // Runs a statement; binary_result asks for the values' bytes (bytea as
  // they are).  JobError VRX_ERROR_CLOUD on failure.
  PgResult exec(const char *sql, std::initializer_list<PgParam> params = {},
                bool binary_result = false);
  bool ok() const;         // the connection still stands
  // A client's connection: a signal that interrupts the calling thread
  // (Ctrl-C) while it waits for a statement (a row lock, say) cancels the
  // statement and fails it at once.  A worker's connections are not: its
  // stop signals must not fail the statements that store a result.
  void cancel_on_interrupt() { interruptible_ = true; }
  // The schema of the service's tables: the URI's schema=NAME, else public;
  // every session's search_path is that schema alone.
  const std::string &schema() const { return schema_; }
  bool idle() const;       // and no transaction is open on it
  int socket() const;
  // Reads what the server sent; true when a notification arrived.
  bool notified();

 private:
  // JobError VRX_ERROR_CLOUD with the detail (free of any password), passing
  // when the failed statement's result `res` names a passing condition.
  [[noreturn]] void fail(const std::string &what, const std::string &detail,
                         const void *res = nullptr);
  void ensure_schema();
  void *run_interruptible(const char *sql, int n, const char *const *values, const int *lengths,
                          const int *formats, int result_format);
  void *conn_ = nullptr;
  bool interruptible_ = false;
  std::string schema_;
  std::vector<std::string> secrets_;  // texts no error may show
  bool hidden_ = false;  // libpq reads the URI's user part otherwise: its reasons not shown
};

// Whether a statement that failed with this SQLSTATE may succeed when it is
// run again (JobError::passing): a serialization failure or deadlock, a lock
// not had within lock_timeout, a statement cancelled or past its timeout, a
// server shutting down, a lost connection.  Any other (no right, a table
// gone, a full disk, a value refused) is a lasting refusal.
bool passing_condition(const std::string &sqlstate);

// A connection for one service call: one this process kept from an earlier
// call with the same spec, or a new one; given back, it is kept when it is
// idle.  A connection made before a fork is never used (nor closed) in the
// child.
std::unique_ptr<PgConn> take_connection(const ServiceSpec &spec);
void give_connection(const ServiceSpec &spec, std::unique_ptr<PgConn> conn);

// Runs `body` in a transaction: committed when it returns, rolled back when
// it throws.
template <class F>
auto in_transaction(PgConn &conn, F &&body) {
  conn.exec("BEGIN");
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      conn.exec("COMMIT");
    } else {
      auto out = body();
      conn.exec("COMMIT");
      return out;
    }
  } catch (...) {
    try {
      if (conn.ok()) conn.exec("ROLLBACK");
    } catch (const JobError &) {
    }
    throw;
  }
}

}  // namespace vrx::batch
