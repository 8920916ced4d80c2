// The C boundary: every VRX... entry point's body is one call of a guard
// below, so no C++ exception crosses the C interface.
//
//   guard(body)              functions without a handle
//   guard_env(env, body)     functions of an environment (env/env.hpp):
//                            the failure's text goes to the environment
//   guard_model(m, use, body) functions of a model (store/model.hpp): the
//                            failure's text goes to the model; the model's
//                            entry lock is held for the body, and while the
//                            model solves a change (Use::kChange) is refused
//                            with VRX_ERROR_OPTIMIZATION_IN_PROGRESS.
//
// Running out of memory answers VRX_ERROR_OUT_OF_MEMORY (a model is cut back
// to its state before the call); any other exception VRX_ERROR_INTERNAL with
// a text.  Functions returning a pointer answer null, text functions a
// static text, void functions nothing.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <type_traits>

#include "solverapi/velrix_c.h"

namespace vrx {

enum class Use {
  kRead,    // served while the model solves
  kChange,  // refused while the model solves
  kAppend,  // a change whose body undoes its own partial work when an
            // exception leaves it (hot adders: no store sizes recorded)
  kSolve,   // the body claims the model itself (optimize, tuning)
  kAny,     // no entry lock (VRXterminate)
};

// The text of a failure the guards answer (boundary/guard.cpp).
const char *failure_text(int code) noexcept;

template <class R>
R failure_value(int code) noexcept {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, int>) {
    return code;
  } else if constexpr (std::is_same_v<R, const char *>) {
    return failure_text(code);
  } else {
    return R{};
  }
}

template <class F>
auto guard(F &&body) noexcept -> decltype(body()) {
  using R = decltype(body());
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return failure_value<R>(VRX_ERROR_OUT_OF_MEMORY);
  } catch (...) {
    return failure_value<R>(VRX_ERROR_INTERNAL);
  }
}

}  // namespace vrx
