// Raising the module's exception type.
#pragma once

#include "ref.hpp"

namespace vz {

// Raises VelrixError(code, argument) (the class looked up now).  `argument`
// is a str or an object whose solver error text becomes the message.
// Always returns nullptr, for `return raise_velrix(...)`.
PyObject *raise_velrix(int code, PyObject *argument);
PyObject *raise_velrix(int code, const char *message);

// Adds `note` to the exception being raised (BaseException.add_note), which
// keeps its type and message: tracebacks print the note below them.  The
// exception stays set; a failure to add the note is ignored.
void add_note_to_error(const char *note);

// Whether assertions run (the interpreter was not started with -O): the
// optimisation level in sys.flags.  -1 with an exception on failure.
int asserts_on();

}  // namespace vz
