// Text conversion between Python and the solver's NUL-terminated UTF-8 byte
// strings, through the module functions _stringtobytes and _bytestostring.
//
// Module code calls these, never the globals by name: while the globals hold
// the functions made at start-up the conversion runs directly in C (a str's
// cached UTF-8, no bytes object made); a user's replacement bound to either
// name is called instead.
//
// The one rule for text going to the solver: whatever the conversion gives
// must be bytes, and a NUL inside it is refused with ValueError
// "embedded null character in <what>", since the solver would silently cut
// the text there.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::text {

// _stringtobytes(text), as the global says now.
Ref to_bytes(PyObject *text);
// _bytestostring(raw), as the global says now.
Ref to_str(PyObject *raw);

// `text` as a NUL-terminated UTF-8 string for the solver, valid while
// `holder` lives; false with an exception set (`what` names the argument in
// the embedded-NUL error).
bool solver_text(PyObject *text, const char *what, Ref &holder, const char **out);

// 1 while _stringtobytes is the function made at start-up, so that
// solver_text of an exact str runs no Python code; 0 when rebound, -1 with
// an exception when unbound.
int direct_text();

// A NUL-terminated solver text (null reads as "") through _bytestostring.
Ref from_solver(const char *s);

}  // namespace vz::text
