// Operand tests and shared helpers of the expression types.
//
// The classes of other files (Var, QuadExpr, the matrix classes) and the
// scalar test `_isscalar` are looked up in the module namespace at each
// call, under interned keys; a class that is not bound has no instances.
#pragma once

#include "expr/exprstate.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

// The interned names used on hot paths, names(), live in the module state
// (expr/exprstate.hpp); made at start-up.
bool init_names();

// The module global under an interned key (borrowed; null when unbound,
// with no exception set).
PyObject *lookup(PyObject *key);

// isinstance(o, <global key>): 1, 0, or -1 with an exception.  Unbound: 0.
int is_instance(PyObject *o, PyObject *key);
inline int is_var(PyObject *o) { return is_instance(o, names().Var); }

// The module's scalar test: exact floats and ints answer at once; anything
// else goes to a user replacement of `_isscalar` when one is bound, else to
// float() with Exception subclasses absorbed.  1, 0, or -1 when a
// non-Exception error propagates.
int is_scalar(PyObject *o);

// float(o) as the interpreter does it; false with an exception set.
bool as_double(PyObject *o, double *out);

// True when float(o) is bound to fail with TypeError (no float, index or
// text conversion), so callers can take a fallback without raising.
bool surely_not_float(PyObject *o);

// Drops the current exception when it is an ordinary Exception (true);
// keeps a MemoryError and whatever is not an Exception (false).
bool absorb_exception();

// Raises VelrixError(VRX.ERROR_INVALID_ARGUMENT, text) and returns null.
PyObject *invalid_argument(const char *text);
PyObject *invalid_argument(PyObject *text);
// The same, with the exception now set as the new error's context.
PyObject *invalid_argument_in_context(const char *text);

// collections.abc.Iterable (borrowed; null with an exception on failure).
PyObject *iterable_abc();

// The shared coefficient 1.0 (borrowed).
inline PyObject *one() { return state().numbers.one_float; }

}  // namespace vz::expr
