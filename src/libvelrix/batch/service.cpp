// Choosing the job service, and the texts and state checks both services
// share.
#include "batch/service.hpp"

#include <cstdio>

#include "env/env.hpp"
#include "env/manager.hpp"

namespace vrx::batch {

bool ServiceSpec::remote() const { return is_database_uri(manager); }

ServiceSpec service_of(const VRXenv *env) {
  ServiceSpec spec;
  spec.manager = store_path_of(env);
  spec.token = str_param(env, "CSAuthToken");
  spec.app = str_param(env, "CSAppName");
  spec.tls_insecure = int_param(env, "CSTLSInsecure") != 0;
  return spec;
}

std::unique_ptr<Service> open_service(const ServiceSpec &spec) {
  if (spec.remote()) return open_database_service(spec);
  return open_local_service(spec.manager);
}

// Only the manager is filled in here: a database worker starts with an empty token and application
// name and with tls_insecure false. The idle time goes to the database worker alone.
int run_worker(const std::string &service, double idle, double lease) {
  ServiceSpec spec;
  spec.manager = service;
  if (spec.remote()) return run_database_worker(spec, idle, lease);
  return run_local_worker(service, lease);
}

const char *status_name(int status) {
  switch (status) {
    case kCreated: return "CREATED";
    case kSubmitted: return "SUBMITTED";
    case kAborted: return "ABORTED";
    case kFailed: return "FAILED";
    // Any status not listed above reads as COMPLETED, so callers must pass a real job state.
    default: return "COMPLETED";
  }
}

void refuse_request(const char *request, const std::string &id, int status) {
  fail_job(VRX_ERROR_INVALID_ARGUMENT, std::string("Cannot ") + request + " batch job " + id +
                                           ": it is " + status_name(status));
}

void no_such_job(const char *id) {
  // the caller's text, on one line: control characters and backslashes as
  // escapes, no more than 64 bytes of it
  const std::string given(id ? id : "");
  // A null ID is shown as an empty one. The limit counts bytes of the input, not of the result: 64
  // line breaks become 256 characters, each shown as \x0a.
  std::string shown;
  for (std::size_t k = 0; k < given.size() && k < 64; ++k) {
    // Unsigned, since where char is signed a byte from 0x80 up would be negative and be escaped as
    // a control character; such bytes pass unchanged.
    const unsigned char c = static_cast<unsigned char>(given[k]);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      shown += esc;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (given.size() > 64) shown += "...";
  fail_job(VRX_ERROR_DATA_NOT_AVAILABLE, "No batch job with ID '" + shown + "'");
}

void job_discarded() {
  fail_job(VRX_ERROR_DATA_NOT_AVAILABLE,
           "The batch job was discarded: its data are no longer available");
}

// Returns quietly when the edge is allowed and otherwise does not return, so a caller can change
// the state right after it.
void check_abort(const std::string &id, int status) {
  if (status != kCreated && status != kSubmitted) refuse_request("abort", id, status);
}

void check_retry(const std::string &id, int status) {
  if (status != kFailed && status != kAborted) refuse_request("retry", id, status);
}

// For a job that exists but has no result to give; the text names its present state.
void no_solution(const std::string &id, int status) {
  fail_job(VRX_ERROR_DATA_NOT_AVAILABLE,
           "No solution of batch job " + id + ": it is " + status_name(status));
}

}  // namespace vrx::batch
