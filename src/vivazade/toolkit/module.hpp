// The module object and its globals.
//
// Module code reaches the module's classes, functions and imported standard
// modules through global(), looked up each time a call runs, never through
// references kept from start-up.
#pragma once

#include "ref.hpp"

namespace vz {

// The module object of the running interpreter once start-up has created it
// (borrowed; null before): the one whose state vz::state() is.
PyObject *module();

// The module global `name` as a new reference; NameError when unbound.
Ref global(const char *name);
// The same for an interned name (vz::names::...), with no string made.
Ref global(PyObject *name);
// Binds `value` (not stolen) as module global `name`.
bool set_global(const char *name, PyObject *value);
// Imports the standard module `name` and binds it under its own name.
bool import_global(const char *name);
// Calls module global `name` with the given arguments (a vectorcall).
Ref call_global(const char *name, std::initializer_list<PyObject *> args);
// isinstance(obj, <module global name>), looked up now: 1, 0 or -1 on error.
int is_instance_of_global(PyObject *obj, const char *name);
// The same, except that a class not bound (yet) has no instances: 0.
int is_instance_of_bound_global(PyObject *obj, const char *name);

// Makes a function object of `def` bound to the module (its __module__ is
// "vivazade").
Ref make_function(PyMethodDef *def);
// Defines `def` as a module-level function under its own name.
bool def_function(PyMethodDef *def);

// Call signatures (inspect.signature, __text_signature__).  The source,
// when set, gives the text "(a, b=1)" of the function `name` of `owner` (""
// for a module function, else the class name), or null; sign() puts it in
// front of def's doc in the interpreter's "name(...)\n--\n\n" form, which
// __doc__ leaves out.  def_function, HeldFunction::define and ClassBuilder
// sign every function they make.
// A method that a class stores as a plain function of the module (the
// ClassBuilder members) takes its object as its first argument: "$self"
// becomes "self" there, so that inspect drops it only from bound methods;
// so does "$cls" of a class method, which the classmethod object binds.
using SignatureSource = const char *(*)(const char *owner, const char *name);
void set_signature_source(SignatureSource source);
void sign(const char *owner, PyMethodDef *def, bool self_is_argument = false);

}  // namespace vz
