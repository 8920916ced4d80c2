// The log entry point handed to the solver for every environment and model
// the module creates.
#pragma once

namespace vz::env {

// Writes one piece of solver log text to sys.stdout (then flushes) and to
// the logger "vivazade" at level INFO, without one trailing newline.  Takes
// the interpreter lock itself, so any thread may call it; never fails
// towards the solver: an exception is reported as unraisable and 0 is
// returned all the same.
int logcallbackstub(char *msg, void *userdata);

}  // namespace vz::env
