// The class member that ClassBuilder::method stores for an instance method.
//
// It binds like a Python function (class access gives the function itself,
// instance access a bound method), but the interpreter's method-call path
// calls it without making a bound method: `obj.m(x)` calls the function with
// (obj, x) directly, as for a method defined in Python.
#pragma once

#include "ref.hpp"

namespace vz {

// A new method member around `func` (not stolen).
Ref method_member(PyObject *func);
// The function inside a method member (borrowed), or null when `member` is
// not one.
PyObject *method_member_function(PyObject *member);

}  // namespace vz
