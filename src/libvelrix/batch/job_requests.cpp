// The requests on a job (abort, retry, discard) and its JSON solution.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "batch/batch.hpp"
#include "batch/job_handle.hpp"
#include "files/textio.hpp"

namespace vrx::batch {

namespace {

// Runs `body` on the job's service, then refreshes the handle's cache
// (when asked: a discarded job has nothing to read).
template <class F>
void request(VRXbatch *b, F &&body, bool refresh = true) {
  check_id(b->id.c_str());
  const std::unique_ptr<Service> service = open_service(b->service);
  body(*service, b->id);
  // A failure here comes after the request went through: the call reports an error although the
  // job has changed, and the cache keeps its former state.
  if (refresh) b->cache = refreshed(*service, b->id);
}

// The JSON text of a completed job.
std::string solution_text(VRXbatch *b) {
  check_id(b->id.c_str());
  const std::unique_ptr<Service> service = open_service(b->service);
  // Refreshed first, so a job completed since the last update yields its solution without
  // VRXupdatebatch. The cache moves on even when there is no solution yet.
  b->cache = refreshed(*service, b->id);
  if (b->cache.status != kCompleted) no_solution(b->id, b->cache.status);
  return service->solution(b->id);
}

}  // namespace

}  // namespace vrx::batch

using namespace vrx;
using namespace vrx::batch;

extern "C" {

VRX_API int VRXabortbatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      request(b, [](Service &service, const std::string &id) { service.abort(id); });
      return 0;
    });
  });
}

VRX_API int VRXretrybatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      request(b, [](Service &service, const std::string &id) { service.retry(id); });
      return 0;
    });
  });
}

VRX_API int VRXdiscardbatch(VRXbatch *job) {
  return vrx::guard([&]() -> int {
    return with_job(job, [&](VRXbatch *b) {
      // Without the `false`, the refresh would meet the discarded job and turn a successful
      // discard into a failure. The attributes go on giving the state cached before it, and the
      // handle must still be freed.
      request(b, [](Service &service, const std::string &id) { service.discard(id); }, false);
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
      // The caller owns this buffer, which is independent of the handle. The extra byte takes the
      // terminator: a text of 5 bytes needs 6.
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
      // Fetched before the file is opened, so a job without a solution leaves an existing file of
      // that name alone.
      const std::string text = solution_text(b);
      files::OutFile out;
      std::string err;
      if (!out.open(filename, err))
        return set_error(b->env, VRX_ERROR_FILE_WRITE, std::string("Cannot write ") + filename + ": " + err);
      out.put(text);
      // The result of the writing is learned here, so success is reported only after the commit.
      if (!out.commit(err))
        return set_error(b->env, VRX_ERROR_FILE_WRITE, std::string("Cannot write ") + filename + ": " + err);
      return 0;
    });
  });
}

}  // extern "C"
