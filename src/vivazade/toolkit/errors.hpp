// Raising the module's exception type.
#pragma once

#include <initializer_list>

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
// The same with a note made by PyUnicode_FromFormat.
void add_note_format(const char *format, ...);

// The clear of a fallback: the exception being raised is dropped when it is
// an instance of one of `expected` and the answer is true (true as well
// when none is set).  Anything else stays set and the answer is false, so
// the caller returns its error: a MemoryError unless `expected` names it,
// and whatever is not an Exception (KeyboardInterrupt, SystemExit, ...)
// however wide `expected` is.
bool clear_expected(std::initializer_list<PyObject *> expected);
inline bool clear_expected(PyObject *expected) { return clear_expected({expected}); }

// Whether assertions run (the interpreter was not started with -O): the
// optimisation level in sys.flags.  -1 with an exception on failure.
int asserts_on();

}  // namespace vz
