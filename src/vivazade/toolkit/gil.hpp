// Releasing the interpreter lock around a library call that may block or
// run long.  While released, no Python object may be touched: copy what the
// call needs into C values first.
//
//   int rc;
//   { vz::ReleaseGil unlocked; rc = VRXoptimize(model); }
//   // or: int rc = vz::without_gil([&] { return VRXoptimize(model); });
//
// The log entry point takes the lock itself (PyGILState_Ensure) for each
// piece of text, so log text produced during the call still reaches Python,
// whichever thread delivers it.
#pragma once

#include "ref.hpp"

#include <utility>

namespace vz {

class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil &) = delete;
  ReleaseGil &operator=(const ReleaseGil &) = delete;

 private:
  PyThreadState *state_;
};

template <class F>
decltype(auto) without_gil(F &&call) {
  ReleaseGil unlocked;
  return std::forward<F>(call)();
}

}  // namespace vz
