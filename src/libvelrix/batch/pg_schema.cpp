// Creating and checking the job service's schema.
#include "batch/pg_schema.hpp"

#include <string>

#include "batch/pg_conn.hpp"

namespace vrx::batch {

namespace {

// From version 1: the attempts lost with their worker, and discarded jobs
// out of the index of waiting ones.
constexpr const char *kFrom1[] = {
    "ALTER TABLE velrix_jobs ADD COLUMN lost integer NOT NULL DEFAULT 0",
    "DROP INDEX velrix_jobs_waiting",
    "CREATE INDEX velrix_jobs_waiting ON velrix_jobs (seq)"
    " WHERE status = 2 AND worker IS NULL AND NOT discarded",
    "UPDATE velrix_schema SET version = 2",
};

// From version 2: what ties a running job's hold to its holder's life
// (batch/pg_holds.cpp).
constexpr const char *kFrom2[] = {
    "ALTER TABLE velrix_jobs ADD COLUMN worker_run timestamptz",
    "ALTER TABLE velrix_jobs ADD COLUMN lease_seconds float8",
    "ALTER TABLE velrix_jobs ADD COLUMN renewals bigint NOT NULL DEFAULT 0",
    "UPDATE velrix_schema SET version = 3",
};

// From version 3: the worker whose lock a hold was taken under.  A worker
// of an older library neither takes the lock nor writes the column, and
// leaves the columns above as its job's previous holder left them: its
// holds are told apart by the column not naming their worker.
constexpr const char *kFrom3[] = {
    "ALTER TABLE velrix_jobs ADD COLUMN lock_holder text",
    "UPDATE velrix_schema SET version = 4",
};

constexpr const char *kCreate[] = {
    "CREATE TABLE velrix_schema (version integer NOT NULL)",
    "CREATE TABLE velrix_jobs ("
    " id text PRIMARY KEY CHECK (id ~ '^[0-9a-f]{32}$'),"
    " seq bigint NOT NULL,"
    " status integer NOT NULL CHECK (status BETWEEN 1 AND 5),"
    " error_code integer NOT NULL DEFAULT 0,"
    " error_text text NOT NULL DEFAULT '',"
    " owner text NOT NULL DEFAULT current_user,"
    " app text NOT NULL DEFAULT '',"
    " discarded boolean NOT NULL DEFAULT false,"
    " created timestamptz NOT NULL DEFAULT now(),"
    " submitted timestamptz,"
    " started timestamptz,"
    " finished timestamptz,"
    " worker text,"
    " worker_host text,"
    " worker_pid integer,"
    " lease_until timestamptz,"
    " claims integer NOT NULL DEFAULT 0,"
    " lost integer NOT NULL DEFAULT 0,"
    " solved_by text,"
    " worker_run timestamptz,"
    " lease_seconds float8,"
    " renewals bigint NOT NULL DEFAULT 0,"
    " lock_holder text)",
    "CREATE SEQUENCE velrix_job_seq",
    "CREATE INDEX velrix_jobs_waiting ON velrix_jobs (seq)"
    " WHERE status = 2 AND worker IS NULL AND NOT discarded",
    "CREATE INDEX velrix_jobs_leased ON velrix_jobs (lease_until) WHERE worker IS NOT NULL",
    "CREATE TABLE velrix_snapshots ("
    " id text PRIMARY KEY REFERENCES velrix_jobs ON DELETE CASCADE,"
    " data bytea NOT NULL)",
    "CREATE TABLE velrix_solutions ("
    " id text PRIMARY KEY REFERENCES velrix_jobs ON DELETE CASCADE,"
    " data bytea,"
    " log bytea NOT NULL DEFAULT '')",
    "CREATE TABLE velrix_workers ("
    " id text PRIMARY KEY,"
    " host text NOT NULL,"
    " pid integer NOT NULL,"
    " started timestamptz NOT NULL DEFAULT now(),"
    " seen timestamptz NOT NULL DEFAULT now())",
};

// The version the database holds (0: no schema yet).
int version_of(PgConn &conn) {
  PgResult r = conn.exec("SELECT to_regclass('velrix_schema') IS NOT NULL");
  if (r.text(0, 0) != "t") return 0;
  PgResult v = conn.exec("SELECT coalesce(max(version), 0) FROM velrix_schema");
  return static_cast<int>(v.number(0, 0));
}

void check(int version) {
  if (version > kSchemaVersion)
    fail_job(VRX_ERROR_CLOUD, "The batch job service's database holds schema version " +
                                  std::to_string(version) + ", newer than this library's " +
                                  std::to_string(kSchemaVersion) + ": update the library");
}

}  // namespace

void pg_ensure_schema(PgConn &conn) {
  int version = version_of(conn);
  check(version);
  if (version == kSchemaVersion) return;
  // A session lock, so that the check after it is a new transaction that
  // sees a schema a concurrent first user made meanwhile.
  conn.exec("SELECT pg_advisory_lock(7310588214)");
  try {
    version = version_of(conn);
    check(version);
    if (version == 0) {
      in_transaction(conn, [&] {
        PgResult missing = conn.exec(
            "SELECT CASE WHEN to_regnamespace(quote_ident($1)) IS NULL"
            " THEN format('CREATE SCHEMA %I', $1) END", {{conn.schema()}});
        if (!missing.null(0, 0)) conn.exec(missing.text(0, 0).c_str());
        for (const char *sql : kCreate) conn.exec(sql);
        conn.exec("INSERT INTO velrix_schema (version) VALUES ($1)",
                  {PgParam{std::to_string(kSchemaVersion)}});
      });
    } else if (version < kSchemaVersion) {
      // each step from the version found on, in one transaction: a step
      // cut short leaves the version it came from
      in_transaction(conn, [&] {
        if (version < 2)
          for (const char *sql : kFrom1) conn.exec(sql);
        if (version < 3)
          for (const char *sql : kFrom2) conn.exec(sql);
        for (const char *sql : kFrom3) conn.exec(sql);
      });
    }
  } catch (...) {
    try {
      if (conn.ok()) conn.exec("SELECT pg_advisory_unlock(7310588214)");
    } catch (const JobError &) {
    }
    throw;
  }
  conn.exec("SELECT pg_advisory_unlock(7310588214)");
}

}  // namespace vrx::batch
