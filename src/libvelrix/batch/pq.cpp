// Loading libpq once per process.
#include "batch/pq.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "batch/batch.hpp"
#include "env/manager.hpp"

namespace vrx::batch {

namespace {

// Looks one function up and stores it under the slot's own type; nothing compares that type with
// the library's, so the name and the PqApi field must belong together. Only the first name not
// found is kept in missing, and later lookups still run.
template <class F>
void bind(void *lib, const std::string &file, const char *name, F &slot, std::string &missing) {
  slot = reinterpret_cast<F>(::dlsym(lib, name));
  if (!slot && missing.empty()) missing = "libpq " + file + " lacks " + name;
}

struct Loaded {
  PqApi api{};
  std::string error;  // empty once loaded
};

Loaded load() {
  Loaded out;
  const std::string file = libpq_file();
  // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved fails the load
  // instead of a later call; RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
  void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // Read once into a variable, because dlerror clears its message when read and may return null.
    const char *why = ::dlerror();
    out.error = "The PostgreSQL job service needs libpq (" + file + "), which cannot be loaded: " +
                (why ? why : "unknown reason") +
                " (install PostgreSQL's client library, or name it in VELRIX_LIBPQ)";
    return out;
  }
  std::string missing;
  PqApi &a = out.api;
  bind(lib, file, "PQconnectdbParams", a.connectdbParams, missing);
  bind(lib, file, "PQstatus", a.status, missing);
  bind(lib, file, "PQerrorMessage", a.errorMessage, missing);
  bind(lib, file, "PQfinish", a.finish, missing);
  bind(lib, file, "PQexecParams", a.execParams, missing);
  bind(lib, file, "PQresultStatus", a.resultStatus, missing);
  bind(lib, file, "PQresultErrorMessage", a.resultErrorMessage, missing);
  bind(lib, file, "PQresultErrorField", a.resultErrorField, missing);
  bind(lib, file, "PQntuples", a.ntuples, missing);
  bind(lib, file, "PQgetvalue", a.getvalue, missing);
  bind(lib, file, "PQgetlength", a.getlength, missing);
  bind(lib, file, "PQgetisnull", a.getisnull, missing);
  bind(lib, file, "PQclear", a.clear, missing);
  bind(lib, file, "PQsocket", a.socket, missing);
  bind(lib, file, "PQconsumeInput", a.consumeInput, missing);
  bind(lib, file, "PQnotifies", a.notifies, missing);
  bind(lib, file, "PQfreemem", a.freemem, missing);
  bind(lib, file, "PQtransactionStatus", a.transactionStatus, missing);
  bind(lib, file, "PQsetNoticeProcessor", a.setNoticeProcessor, missing);
  bind(lib, file, "PQsendQueryParams", a.sendQueryParams, missing);
  bind(lib, file, "PQisBusy", a.isBusy, missing);
  bind(lib, file, "PQgetResult", a.getResult, missing);
  bind(lib, file, "PQgetCancel", a.getCancel, missing);
  bind(lib, file, "PQcancel", a.cancel, missing);
  bind(lib, file, "PQfreeCancel", a.freeCancel, missing);
  out.error = missing;  // the library stays loaded either way
  return out;
}

}  // namespace

const PqApi &pq() {
  // The static runs load() once, even when several threads arrive together. A failure is kept as
  // well: later calls report the same text without trying again, so a libpq installed meanwhile is
  // seen only by a new process.
  static const Loaded loaded = load();
  if (!loaded.error.empty()) fail_job(VRX_ERROR_CLOUD, loaded.error);
  return loaded.api;
}

}  // namespace vrx::batch
