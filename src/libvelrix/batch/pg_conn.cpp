// Connections to the PostgreSQL job service, its statements and errors.
#include "batch/pg_conn.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "batch/faults.hpp"
#include "batch/pg_schema.hpp"
#include "batch/pq.hpp"
#include "env/env.hpp"
#include "env/manager.hpp"

namespace vrx::batch {

namespace {

// Waiting for a statement's reply, poll failing for another cause than a
// signal is tried again this many times in a row, this far apart, before
// the statement fails.
constexpr int kPollFailuresMost = 50;
constexpr useconds_t kPollRetryMicros = 20000;

// A URI's part percent-decoded; an escape that is not one (a '%' without
// two hexadecimal digits) kept as written.
std::string percent_decoded(const std::string &s) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '%' && k + 2 < s.size() && hex(s[k + 1]) && hex(s[k + 2])) {
      out += static_cast<char>(std::strtol(s.substr(k + 1, 2).c_str(), nullptr, 16));
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

// A key=value connection string's value as libpq reads it: its quotes
// taken off, each backslash dropped and the character after it kept.
std::string unescaped_value(const std::string &s) {
  const bool quoted = s.size() >= 2 && s.front() == '\'' && s.back() == '\'';
  const std::string body = quoted ? s.substr(1, s.size() - 2) : s;
  std::string out;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '\\' && k + 1 < body.size()) ++k;
    out += body[k];
  }
  return out;
}

// The secrets a spec carries (URI, key=value pairs, the token), as
// written, decoded and unescaped: no error text may show any of them.
// Asked once libpq is loaded, with the keys it marks secret.
std::vector<std::string> secrets_of(const ServiceSpec &spec) {
  std::vector<std::string> out;
  for (const auto &[begin, end] : manager_secrets(spec.manager, secret_conn_keys()))
    out.push_back(spec.manager.substr(begin, end - begin));
  if (!spec.token.empty()) out.push_back(spec.token);
  const std::size_t n = out.size();
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back(percent_decoded(out[k]));
    out.push_back(unescaped_value(out[k]));
  }
  std::erase_if(out, [](const std::string &s) { return s.empty(); });
  // the longest first: a secret holding another is replaced whole
  std::sort(out.begin(), out.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  return out;
}

// Where libpq's user:password@ of a URI ends (the position of its '@'), or
// the start of the host: libpq looks for the first '@' before any '/'.
std::size_t userinfo_end(const std::string &uri) {
  const std::size_t scheme = uri.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = uri.find_first_of("@/", start);
  return at != std::string::npos && uri[at] == '@' ? at + 1 : start;
}

// Whether libpq reads the URI's user part otherwise than it is masked (an
// '@' or '/' inside a password, or an '@' past the host): what libpq and
// the server say of such a URI (a host or port read from a piece of the
// password) is not shown.
bool reasons_hidden(const std::string &uri) {
  const std::size_t last = uri.rfind('@');
  if (last == std::string::npos || userinfo_end(uri) == last + 1) return false;
  const std::size_t scheme = uri.find("://");
  const std::size_t colon = uri.find(':', scheme == std::string::npos ? 0 : scheme + 3);
  return colon < last;  // masked as user:password@
}

constexpr const char *kHiddenReason =
    "its reason is not shown, as the URI holds an '@' or '/' that may belong to its password "
    "(write '@' as %40 and '/' as %2F in the user, password, database and parameters)";

std::string scrubbed(std::string text, const std::vector<std::string> &secrets) {
  for (const std::string &s : secrets)
    for (std::size_t at; (at = text.find(s)) != std::string::npos;) text.replace(at, s.size(), "***");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

thread_local VRXenv *notice_env = nullptr;

void on_notice(void *, const char *message) {
  if (!notice_env || !message) return;
  std::string line = std::string("Batch job service: ") + message;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  env_log(notice_env, line);
}

// The URI libpq reads and the schema of the job service's tables: the URI's
// query parameter schema=NAME (taken out of what libpq reads), else public.
struct Target {
  std::string uri, schema = "public";
};

Target target_of(const std::string &manager) {
  Target t{manager};
  const std::size_t q = manager.find('?', userinfo_end(manager));  // a password may hold '?'
  if (q == std::string::npos) return t;
  std::string kept;
  for (std::size_t at = q + 1; at <= manager.size();) {
    std::size_t end = manager.find('&', at);
    if (end == std::string::npos) end = manager.size();
    const std::string param = manager.substr(at, end - at);
    if (param.rfind("schema=", 0) == 0) {
      t.schema = percent_decoded(param.substr(7));
    } else if (!param.empty()) {
      kept += (kept.empty() ? "" : "&") + param;
    }
    at = end + 1;
  }
  t.uri = manager.substr(0, q) + (kept.empty() ? "" : "?" + kept);
  bool plain = !t.schema.empty() && t.schema.size() <= 63 &&
               !(t.schema[0] >= '0' && t.schema[0] <= '9');
  for (char c : t.schema)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!plain)
    fail_job(VRX_ERROR_CLOUD, "The batch job service's schema '" + t.schema +
                                  "' is not a plain name (lowercase letters, digits, _)");
  return t;
}

}  // namespace

bool passing_condition(const std::string &sqlstate) {
  // serialization failure, deadlock, completion unknown; a lock not had in
  // time; a statement cancelled (by a timeout or pg_cancel_backend); the
  // server shutting down or starting; a connection lost
  for (const char *passing : {"40001", "40P01", "40003", "55P03", "57014", "57P01", "57P02",
                              "57P03"})
    if (sqlstate == passing) return true;
  return sqlstate.size() == 5 && sqlstate.compare(0, 2, "08") == 0;
}

NoticesTo::NoticesTo(VRXenv *env) : before_(notice_env) { notice_env = env; }
NoticesTo::~NoticesTo() { notice_env = before_; }

PgParam pg_bytes(std::string data) { return PgParam{std::move(data), true, false}; }
PgParam pg_null() { return PgParam{std::string(), false, true}; }

PgResult::~PgResult() {
  if (res_) pq().clear(res_);
}

PgResult &PgResult::operator=(PgResult &&o) noexcept {
  if (this != &o) {
    if (res_) pq().clear(res_);
    res_ = o.res_;
    o.res_ = nullptr;
  }
  return *this;
}

int PgResult::rows() const { return res_ ? pq().ntuples(res_) : 0; }
bool PgResult::null(int row, int col) const { return pq().getisnull(res_, row, col) != 0; }

std::string PgResult::text(int row, int col) const {
  return std::string(pq().getvalue(res_, row, col),
                     static_cast<std::size_t>(pq().getlength(res_, row, col)));
}

long PgResult::number(int row, int col) const { return std::atol(pq().getvalue(res_, row, col)); }

PgConn::PgConn(const ServiceSpec &spec) : hidden_(reasons_hidden(spec.manager)) {
  const PqApi &api = pq();
  secrets_ = secrets_of(spec);  // the loaded libpq's secret keys too
  Target target;
  try {
    target = target_of(spec.manager);
  } catch (const JobError &) {
    if (!hidden_) throw;
    fail("The batch job service's URI is refused", kHiddenReason);
  }
  schema_ = target.schema;
  // Later keywords override what the URI says.
  std::vector<const char *> keys{"dbname"}, values{target.uri.c_str()};
  if (!spec.token.empty()) keys.push_back("password"), values.push_back(spec.token.c_str());
  if (spec.tls_insecure) keys.push_back("sslmode"), values.push_back("require");
  if (!spec.app.empty()) keys.push_back("application_name"), values.push_back(spec.app.c_str());
  keys.push_back("connect_timeout"), values.push_back("10");
  // Every wait of a session is bounded: a lock, a statement, a transaction
  // left open by a client that stopped.
  const std::string options = "-c lock_timeout=" + std::to_string(static_cast<long>(lock_timeout() * 1000.0)) +
                              " -c statement_timeout=" + std::to_string(static_cast<long>(statement_timeout() * 1000.0)) +
                              " -c idle_in_transaction_session_timeout=60000";
  keys.push_back("options"), values.push_back(options.c_str());
  keys.push_back(nullptr), values.push_back(nullptr);
  conn_ = api.connectdbParams(keys.data(), values.data(), 1);
  if (!conn_) fail_job(VRX_ERROR_OUT_OF_MEMORY, "Out of memory connecting to the batch job service");
  if (api.status(conn_) != kPqConnectionOk) {
    const std::string why = api.errorMessage(conn_);
    api.finish(conn_);
    conn_ = nullptr;
    fail("Cannot connect to the batch job service (PostgreSQL)", hidden_ ? kHiddenReason : why);
  }
  api.setNoticeProcessor(conn_, on_notice, nullptr);
  try {
    // The tables are those of the schema the connection names, whatever
    // search_path the login or the database sets (temporary tables last).
    exec("SELECT set_config('search_path', quote_ident($1) || ', pg_catalog, pg_temp', false)",
         {{schema_}});
    ensure_schema();
  } catch (...) {
    api.finish(conn_);
    conn_ = nullptr;
    throw;
  }
}

PgConn::~PgConn() {
  if (conn_) pq().finish(conn_);
}

void PgConn::fail(const std::string &what, const std::string &detail, const void *res) {
  JobError e{VRX_ERROR_CLOUD, scrubbed(what + ": " + detail, secrets_)};
  const char *state = res ? pq().resultErrorField(res, kPqDiagSqlstate) : nullptr;
  e.passing = passing_condition(state ? state : "");
  throw e;
}

PgResult PgConn::exec(const char *sql, std::initializer_list<PgParam> params, bool binary_result) {
  const PqApi &api = pq();
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  for (const PgParam &p : params) {
    values.push_back(p.null ? nullptr : p.value.c_str());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  const int n = static_cast<int>(values.size());
  PgResult res(interruptible_
                   ? run_interruptible(sql, n, values.data(), lengths.data(), formats.data(),
                                       binary_result ? 1 : 0)
                   : api.execParams(conn_, sql, n, nullptr, values.data(), lengths.data(),
                                    formats.data(), binary_result ? 1 : 0));
  void *raw = res.get();
  const int st = raw ? api.resultStatus(raw) : -1;
  if (st != kPqCommandOk && st != kPqTuplesOk)
    fail("The batch job service failed", raw ? api.resultErrorMessage(raw) : api.errorMessage(conn_),
         raw);
  return res;
}

void *PgConn::run_interruptible(const char *sql, int n, const char *const *values,
                                const int *lengths, const int *formats, int result_format) {
  const PqApi &api = pq();
  if (!api.sendQueryParams(conn_, sql, n, nullptr, values, lengths, formats, result_format))
    fail("The batch job service failed", api.errorMessage(conn_));
  const auto cancel_statement = [&] {
    if (void *cancel = api.getCancel(conn_)) {
      char why[256];
      api.cancel(cancel, why, sizeof why);
      api.freeCancel(cancel);
    }
  };
  bool interrupted = false;
  int failures = 0;  // poll's failures in a row for another cause than a signal
  while (api.isBusy(conn_)) {
    pollfd p{api.socket(conn_), POLLIN, 0};
    int e = fault_at("statement.poll");
    if (!e && ::poll(&p, 1, -1) < 0) e = errno;
    if (e == EINTR) {
      if (!interrupted) cancel_statement();  // the server ends the statement; its reply follows
      interrupted = true;
      continue;
    }
    if (e) {  // out of memory for a moment, say: tried again a moment later, a bounded number of times
      if (++failures < kPollFailuresMost) {
        ::usleep(kPollRetryMicros);
        continue;
      }
      cancel_statement();  // the connection is not kept with a statement under way (PgConn::idle)
      fail("The batch job service failed",
           "waiting for its reply failed " + std::to_string(failures) + " times in a row: " + std::strerror(e) +
               " (errno " + std::to_string(e) + ")");
    }
    failures = 0;
    if (!api.consumeInput(conn_)) break;  // the connection failed: the result says so
  }
  void *last = nullptr;
  while (void *r = api.getResult(conn_)) {
    if (last) api.clear(last);
    last = r;
  }
  const int st = last ? api.resultStatus(last) : -1;
  if (interrupted && st != kPqCommandOk && st != kPqTuplesOk) {
    if (last) api.clear(last);
    fail_job(VRX_ERROR_CLOUD, "Interrupted while waiting for the batch job service");
  }
  return last;
}

bool PgConn::ok() const { return conn_ && pq().status(conn_) == kPqConnectionOk; }
bool PgConn::idle() const { return ok() && pq().transactionStatus(conn_) == 0; }

namespace {

struct Kept {
  std::string key;
  pid_t pid;
  std::unique_ptr<PgConn> conn;
};
constexpr std::size_t kKeptMost = 4;

std::mutex kept_mu;
std::vector<Kept> &kept() {
  static std::vector<Kept> *all = new std::vector<Kept>;  // never destroyed: no close at exit
  return *all;
}

std::string key_of(const ServiceSpec &spec) {
  return spec.manager + '\0' + spec.token + '\0' + spec.app + (spec.tls_insecure ? "\1" : "\0");
}

}  // namespace

std::unique_ptr<PgConn> take_connection(const ServiceSpec &spec) {
  const std::string key = key_of(spec);
  std::unique_ptr<PgConn> conn;
  {
    std::lock_guard<std::mutex> hold(kept_mu);
    std::vector<Kept> &all = kept();
    for (auto k = all.begin(); k != all.end() && !conn;) {
      if (k->pid != ::getpid()) {  // the parent's: its socket is not ours to use or close
        (void)k->conn.release();
        k = all.erase(k);
      } else if (k->key == key) {
        conn = std::move(k->conn);
        all.erase(k);
      } else {
        ++k;
      }
    }
  }
  if (conn) {
    try {
      conn->exec("SELECT 1");  // a server restarted meanwhile shows here
      return conn;
    } catch (const JobError &) {
      // a new one
    }
  }
  return std::make_unique<PgConn>(spec);
}

void give_connection(const ServiceSpec &spec, std::unique_ptr<PgConn> conn) {
  if (!conn || !conn->idle()) return;
  std::lock_guard<std::mutex> hold(kept_mu);
  std::vector<Kept> &all = kept();
  if (all.size() < kKeptMost) all.push_back(Kept{key_of(spec), ::getpid(), std::move(conn)});
}
int PgConn::socket() const { return pq().socket(conn_); }

bool PgConn::notified() {
  const PqApi &api = pq();
  if (!api.consumeInput(conn_)) fail("The batch job service's connection failed", api.errorMessage(conn_));
  bool any = false;
  while (void *n = api.notifies(conn_)) {
    api.freemem(n);
    any = true;
  }
  return any;
}

void PgConn::ensure_schema() { pg_ensure_schema(*this); }

}  // namespace vrx::batch
