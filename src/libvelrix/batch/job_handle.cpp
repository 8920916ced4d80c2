// Job handles: a job opened by its ID, its four attributes cached.
#include <atomic>
#include <mutex>
#include <new>

#include "store/attr_table.hpp"
#include "batch/job_handle.hpp"
#include "boundary/handle_slots.hpp"

namespace vrx::batch {

// Opens a job by its ID into a handle and answers attribute reads from the state cached there, so
// a read asks no service; opening and VRXupdatebatch fill the cache through refreshed. Calls on a
// handle run inside with_job, which pins it, takes its lock and turns a JobError into a failure on
// the handle's own environment. Freeing clears the handle under the same lock, so a call still
// waiting finds it dead. The state is read before the workers are started, so what is returned
// describes the job before that start, and a failed start does not fail the read.
JobState refreshed(Service &service, const std::string &id) {
  JobState s = service.state(id);
  try {
    service.start_workers();
  } catch (const JobError &) {
    // the job is read all the same; the next call tries again
  }
  return s;
}

JobState refreshed(const ServiceSpec &service, const std::string &id) {
  check_id(id.c_str());  // before the service is asked anything
  // The opened service is a temporary that lives to the end of this expression, so it outlasts the
  // call and is released on return.
  return refreshed(*open_service(service), id);
}

#ifdef VIVAZADE_TESTING
namespace {

std::atomic<int> failing_reads{0};  // fail_batch_reads

}  // namespace

void fail_batch_reads(int n) { failing_reads.store(n > 0 ? n : 0, std::memory_order_relaxed); }

bool batch_read_fails() {
  int left = failing_reads.load(std::memory_order_relaxed);
  // A failed exchange reloads `left`, so the test runs again on the current count: two threads
  // cannot spend the same one, and it stops at 0. With 2 set, three reads give true, true, false.
  while (left > 0)
    if (failing_reads.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return true;
  return false;
}
#endif

namespace {

// The batch attribute of that name, or a failure on the job's environment.
int batch_attr(VRXbatch *job, const char *name, int *id) {
  *id = name ? attr_find(name) : -1;
  if (!name) return set_error(job->env, VRX_ERROR_NULL_ARGUMENT, "No attribute name (null pointer)");
  // The sign is tested first so that attr_meta is not asked for -1. An attribute of another object
  // type counts as unknown too.
  if (*id < 0 || attr_meta(*id).otype != kBatch)
    return set_error(job->env, VRX_ERROR_UNKNOWN_ATTRIBUTE,
                     std::string("Unknown batch attribute '") + name + "'");
  return 0;
}

int wrong_type(VRXbatch *job, const char *name, const char *what) {
  return set_error(job->env, VRX_ERROR_INVALID_ARGUMENT,
                   std::string("Batch attribute '") + name + "' is not " + what);
}

// The i-th batch attribute of the table, or -1.
int nth_batch_attr(int i) {
  // The decrement runs only for batch attributes, as && stops at the others. With i = 1 the first
  // batch attribute lowers it to 0 and the second is returned.
  for (int id = 0; id < attr_count(); ++id)
    if (attr_meta(id).otype == kBatch && i-- == 0) return id;
  return -1;
}

}  // namespace

}  // namespace vrx::batch

using namespace vrx;
using namespace vrx::batch;

extern "C" {

VRX_API int VRXgetbatch(VRXenv *env, const char *batchid, VRXbatch **jobP) {
  return vrx::guard_env(env, [&]() -> int {
    if (jobP) *jobP = nullptr;
    int code;
    if (!env_ok(env, &code)) return code;
    if (!jobP) return set_error(env, VRX_ERROR_NULL_ARGUMENT, "No place for the job handle");
    try {
      // A null or malformed ID is refused here, before a std::string is made from it below.
      check_id(batchid);  // before the store is asked anything
      ServiceSpec service = service_of(env);
      const NoticesTo notices(env);
      // Read before the handle exists, so a job that cannot be read leaves nothing to undo.
      JobState s = refreshed(service, batchid);
      SlotPtr<VRXbatch> job(make_in_slot<_VRXbatch>());
      job->service = std::move(service);
      job->id = batchid;
      job->cache = std::move(s);
      job->env = new_env();
      job->env->owned = true;
      job->env->started = true;
      // Set before the handle is registered, since with_job turns away a handle that is not live.
      job->live = true;
      try {
        batch_registry().add(job.get());
      } catch (...) {
        // The environment hangs on a plain pointer that the handle has no destructor for, so it is
        // deleted here when registering fails.
        delete_env(job->env);
        throw;
      }
      *jobP = job.release();
      return 0;
    } catch (const JobError &e) {
      return set_error(env, e.code, e.text);
    }
  });
}

VRX_API VRXenv *VRXgetbatchenv(VRXbatch *job) {
  return vrx::guard([&]() -> VRXenv * {
    VRXenv *env = nullptr;
    with_job(job, [&](VRXbatch *b) {
      env = b->env;
      return 0;
    });
    return env;
  });
}

VRX_API int VRXfreebatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      if (!batch_registry().retire(b)) return VRX_ERROR_INVALID_ARGUMENT;
      // A call that pinned the handle before the retire may be waiting for the lock; it sees this
      // and returns an error instead of using the cleared fields.
      b->live = false;
      delete_env(b->env);
      b->env = nullptr;
      b->service = ServiceSpec{};
      std::string().swap(b->id);
      std::string().swap(b->strbuf);
      b->cache = JobState{};
      unpin(b);  // the registry's pin: the slot goes once with_job lets go of its own
      return 0;
    });
  });
}

VRX_API int VRXupdatebatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      // When the service fails, the exception leaves before the assignment and the cache keeps its
      // former state.
      b->cache = refreshed(b->service, b->id);
      return 0;
    });
  });
}

VRX_API int VRXgetbatchattrflags(VRXbatch *job, const char *attrname, int *flagsP) {
  return vrx::guard([&]() -> int {
    if (flagsP) *flagsP = 0;
    return with_job(job, [&](VRXbatch *b) {
      int id;
      if (int rc = batch_attr(b, attrname, &id)) return rc;
      if (!flagsP) return set_error(b->env, VRX_ERROR_NULL_ARGUMENT, "No place for the flags");
      *flagsP = attr_meta(id).vtype | 0x10;
      return 0;
    });
  });
}

VRX_API int VRXgetbatchintattr(VRXbatch *job, const char *attrname, int *valueP) {
  return vrx::guard([&]() -> int {
    if (valueP) *valueP = 0;
    return with_job(job, [&](VRXbatch *b) {
      int id;
      if (int rc = batch_attr(b, attrname, &id)) return rc;
      if (attr_meta(id).vtype != kInt) return wrong_type(b, attrname, "an integer");
      // Placed after the name and type checks, so only a read of a fitting attribute uses up an
      // injected failure, even one with a null valueP.
      if (batch_read_fails()) return set_error(b->env, VRX_ERROR_INTERNAL, "Injected read failure");
      if (!valueP) return set_error(b->env, VRX_ERROR_NULL_ARGUMENT, "No place for the value");
      *valueP = id == kA_BatchStatus ? b->cache.status : b->cache.code;
      return 0;
    });
  });
}

VRX_API int VRXgetbatchstrattr(VRXbatch *job, const char *attrname, char **valueP) {
  return vrx::guard([&]() -> int {
    if (valueP) *valueP = nullptr;
    return with_job(job, [&](VRXbatch *b) {
      int id;
      if (int rc = batch_attr(b, attrname, &id)) return rc;
      if (attr_meta(id).vtype != kStr) return wrong_type(b, attrname, "a text");
      if (batch_read_fails()) return set_error(b->env, VRX_ERROR_INTERNAL, "Injected read failure");
      if (!valueP) return set_error(b->env, VRX_ERROR_NULL_ARGUMENT, "No place for the value");
      // Copied so that the pointer handed out survives VRXupdatebatch; it lasts until the next
      // text read on this handle or its free.
      b->strbuf = id == kA_BatchID ? b->id : b->cache.message;
      *valueP = b->strbuf.data();
      return 0;
    });
  });
}

VRX_API int VRXgetnumbatchattributes(VRXenv *env) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!env_ok(env, &code)) return 0;
    int n = 0;
    while (nth_batch_attr(n) >= 0) ++n;
    return n;
  });
}

VRX_API int VRXgetbatchattrname(VRXenv *env, int i, char **attrnameP) {
  return vrx::guard_env(env, [&]() -> int {
    if (attrnameP) *attrnameP = nullptr;
    int code;
    if (!env_ok(env, &code)) return code;
    if (!attrnameP) return set_error(env, VRX_ERROR_NULL_ARGUMENT, "No place for the name");
    // Valid indexes run from 0 to VRXgetnumbatchattributes minus 1, in table order; a negative one
    // skips the scan and is reported below.
    const int id = i >= 0 ? nth_batch_attr(i) : -1;
    if (id < 0)
      return set_error(env, VRX_ERROR_INDEX_OUT_OF_RANGE,
                       "Batch attribute index " + std::to_string(i) + " out of range");
    if (batch_read_fails()) return set_error(env, VRX_ERROR_INTERNAL, "Injected read failure");
    *attrnameP = const_cast<char *>(attr_name(id));
    return 0;
  });
}

}  // extern "C"
