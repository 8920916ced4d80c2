// Whether this thread runs Python code called back from inside the solver
// library (a log line, a solve event).  The library may hold a model's entry
// lock meanwhile, so work handed to another thread that takes that lock must
// not be waited for here.
#pragma once

namespace vz {

[[gnu::tls_model("initial-exec")]] inline thread_local int t_library_callbacks = 0;

// Marks the scope of one call from the library into Python.
class InLibraryCallback {
 public:
  InLibraryCallback() noexcept { ++t_library_callbacks; }
  ~InLibraryCallback() { --t_library_callbacks; }
  InLibraryCallback(const InLibraryCallback &) = delete;
  InLibraryCallback &operator=(const InLibraryCallback &) = delete;
};

inline bool in_library_callback() noexcept { return t_library_callbacks > 0; }

}  // namespace vz
