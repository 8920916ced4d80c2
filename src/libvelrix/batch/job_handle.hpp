// The object behind a job handle, and running a call on one.
#pragma once

#include <mutex>
#include <string>

#include "batch/batch.hpp"
#include "batch/service.hpp"
#include "boundary/handles.hpp"
#include "env/env.hpp"

struct _VRXbatch {
  std::mutex mu;           // one call on the handle at a time
  bool live = false;       // cleared by the free, under mu
  vrx::batch::ServiceSpec service;  // where the job is: nothing else of the opening environment
  std::string id;
  vrx::batch::JobState cache;
  VRXenv *env = nullptr;   // owned: the job's failure texts
  std::string strbuf;      // the last text handed out
  vrx::HandlePins pins;    // boundary/handles.hpp
};

namespace vrx::batch {

// The job's state, settled, and a worker started when jobs wait.
JobState refreshed(const ServiceSpec &service, const std::string &id);
JobState refreshed(Service &service, const std::string &id);

#ifdef VIVAZADE_TESTING
// Test hook (testing/velrix_test.h): the next `n` value reads of batch
// attributes (integer, text, attribute name) fail; 0 turns it off.
void fail_batch_reads(int n);
// True (counting one down) while injected read failures remain.
bool batch_read_fails();
#else
inline bool batch_read_fails() { return false; }
#endif

// Runs `body` on a live job, pinned (boundary/handles.hpp) and under its
// lock; a service failure's text goes on the job's environment.
template <class F>
int with_job(VRXbatch *job, F &&body) {
  if (!job) return VRX_ERROR_NULL_ARGUMENT;
  const Pinned<VRXbatch> pin(batch_registry(), job);
  if (!pin) return VRX_ERROR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> hold(job->mu);
  if (!job->live) return VRX_ERROR_INVALID_ARGUMENT;
  try {
    const NoticesTo notices(job->env);
    return body(job);
  } catch (const JobError &e) {
    return set_error(job->env, e.code, e.text);
  }
}

}  // namespace vrx::batch
