// Conversions of Python values into the C values the solver library takes.
// Each returns false with a Python exception set when the value does not
// convert.
#pragma once

#include "ref.hpp"

#include <string>

namespace vz {

// The interpreter's float conversion (float(), __float__, __index__).
bool to_double(PyObject *o, double *out);

// A 32-bit integer through the object's integer conversion: an int by value,
// anything else through its __int__ (a float truncates toward zero).  No
// __int__: TypeError "an integer is required"; outside the 32-bit range:
// OverflowError "value too large to convert to int".
bool to_int32(PyObject *o, int *out);

// One character for types and senses: a one-character str or a one-byte
// bytes object, or an int code.
bool to_char(PyObject *o, char *out);

// UTF-8 text of a str, or the bytes of a bytes object, for the solver; an
// embedded NUL is refused (ValueError "embedded null character").  The
// result stays valid while `holder` lives.  Module code converts text for the
// solver with module/text.hpp, which goes through _stringtobytes; this is
// for code that has no module, such as the toolkit's own.
bool to_utf8(PyObject *o, Ref &holder, const char **out);

// New Python values.
inline PyObject *from_int(long v) { return PyLong_FromLong(v); }
inline PyObject *from_double(double v) { return PyFloat_FromDouble(v); }
// Copies a NUL-terminated text into a new bytes object (null reads as "").
PyObject *bytes_from_cstr(const char *s);
// Decodes a NUL-terminated UTF-8 text, bad sequences replaced (null: "").
PyObject *str_from_cstr_replace(const char *s);

}  // namespace vz
