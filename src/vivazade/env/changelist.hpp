// The parameter change list: "Parameter changes: Name=value, ..." or
// "No parameter changes", shown by the printed forms of Env, ParamClass and
// Model.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::env {

// Adds (name, shown value) to `pairs` when the parameter information `info`
// has a current value unequal to its default and is not silent; an opaque
// parameter shows "(user-defined)", a job manager URI its password as ***.  False with an exception set.
bool add_change(PyObject *pairs, PyObject *name, PyObject *info);

// The change list text of a list of (name, shown value) pairs.
Ref change_list_text(PyObject *pairs);

}  // namespace vz::env
