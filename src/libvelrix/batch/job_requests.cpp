// The requests on a job (abort, retry, discard) and its JSON solution.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "batch/batch.hpp"
#include "batch/job_handle.hpp"
#include "files/textio.hpp"

namespace vrx::batch {

namespace {

const char *status_name(int status) {
  switch (status) {
    case kCreated: return "CREATED";
    case kSubmitted: return "SUBMITTED";
    case kAborted: return "ABORTED";
    case kFailed: return "FAILED";
    default: return "COMPLETED";
  }
}

[[noreturn]] void refuse_request(const char *request, const std::string &id, int status) {
  fail_job(VRX_ERROR_INVALID_ARGUMENT, std::string("Cannot ") + request + " batch job " + id +
                                           ": it is " + status_name(status));
}

// Marks a job a worker is solving to be stopped: its watcher sees the mark.
void mark_stop(int dir) {
  Fd fd = open_file_at(dir, "abort", O_WRONLY | O_CREAT);
  if (!fd) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot mark the batch job to be stopped");
}

// Runs `change` on the job's state under the store lock, then refreshes
// the handle's cache (when asked: a discarded job has nothing to read).
template <class F>
void request(VRXbatch *b, F &&change, bool refresh = true) {
  const JobStore store(b->store);
  Fd dir = open_job(store, b->id.c_str());
  {
    StoreLock lock(store);
    JobState s = read_state(dir.get());
    change(store, dir.get(), s);
  }
  if (refresh) b->cache = refreshed(b->store, b->id.c_str());
}

// The JSON text of a completed job.
std::string solution_text(VRXbatch *b) {
  b->cache = refreshed(b->store, b->id.c_str());
  if (b->cache.status != kCompleted)
    fail_job(VRX_ERROR_DATA_NOT_AVAILABLE, "No solution of batch job " + b->id + ": it is " +
                                               status_name(b->cache.status));
  const JobStore store(b->store);
  Fd dir = open_job(store, b->id.c_str());
  Fd fd = open_file_at(dir.get(), "solution.json", O_RDONLY);
  if (!fd) return "";  // the solve found no solution
  return read_file_at(dir.get(), "solution.json");
}

}  // namespace

}  // namespace vrx::batch

using namespace vrx;
using namespace vrx::batch;

extern "C" {

VRX_API int VRXabortbatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      request(b, [&](const JobStore &, int dir, JobState &s) {
        if (s.status != kCreated && s.status != kSubmitted) refuse_request("abort", b->id, s.status);
        if (s.taken) mark_stop(dir);
        s.status = kAborted;
        s.taken = false;
        write_state(dir, s);
      });
      return 0;
    });
  });
}

VRX_API int VRXretrybatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      request(b, [&](const JobStore &store, int dir, JobState &s) {
        if (s.status != kFailed && s.status != kAborted) refuse_request("retry", b->id, s.status);
        ::unlinkat(dir, "abort", 0);
        ::unlinkat(dir, "solution.json", 0);
        s = JobState{};
        s.status = kSubmitted;
        write_state(dir, s);
        enqueue(store, b->id);
      });
      return 0;
    });
  });
}

VRX_API int VRXdiscardbatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      request(b, [&](const JobStore &, int dir, JobState &s) {
        Fd mark = open_file_at(dir, "discarded", O_WRONLY | O_CREAT);
        if (!mark) fail_errno(VRX_ERROR_FILE_WRITE, "Cannot discard the batch job");
        if (s.taken) mark_stop(dir);
        for (const char *name : {"snapshot", "log", "solution.json", "state"})
          ::unlinkat(dir, name, 0);
      }, false);
      return 0;
    });
  });
}

VRX_API int VRXgetbatchjsonsolution(VRXbatch *job, char **jsonP) {
  return vrx::guard([&]() -> int {
    if (jsonP) *jsonP = nullptr;
    return with_job(job, [&](VRXbatch *b) {
      if (!jsonP) return set_error(b->env, VRX_ERROR_NULL_ARGUMENT, "No place for the JSON text");
      const std::string text = solution_text(b);
      char *copy = static_cast<char *>(std::malloc(text.size() + 1));
      if (!copy) return set_error(b->env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
      std::memcpy(copy, text.c_str(), text.size() + 1);
      *jsonP = copy;
      return 0;
    });
  });
}

VRX_API int VRXwritebatchjsonsolution(VRXbatch *job, const char *filename) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      if (!filename) return set_error(b->env, VRX_ERROR_NULL_ARGUMENT, "No file name (null pointer)");
      const std::string text = solution_text(b);
      files::OutFile out;
      std::string err;
      if (!out.open(filename, err))
        return set_error(b->env, VRX_ERROR_FILE_WRITE, std::string("Cannot write ") + filename + ": " + err);
      out.put(text);
      if (!out.commit(err))
        return set_error(b->env, VRX_ERROR_FILE_WRITE, std::string("Cannot write ") + filename + ": " + err);
      return 0;
    });
  });
}

}  // extern "C"
