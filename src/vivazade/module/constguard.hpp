// The write guard of the constant namespaces whose instances refuse every
// assignment (attribute names, parameter names, status codes).
#pragma once

#include "toolkit/ref.hpp"

namespace vz {

// The body of such a namespace's __setattr__(self, name, value): binds the
// three arguments (by position or keyword) and raises VelrixError(0,
// message) whatever they are.  Always returns null.
PyObject *refuse_assignment(const char *message, PyObject *const *args,
                            Py_ssize_t nargs, PyObject *kwnames);

}  // namespace vz
