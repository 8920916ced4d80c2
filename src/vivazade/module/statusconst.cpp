// StatusConstClass: the optimization status codes (VRX.Status).  Instances
// refuse every assignment.
#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "module/constguard.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"

namespace {

// Stands in for __setattr__ on instances: whatever the target or value, the raw call goes to
// refuse_assignment with this class's own message.
PyObject *guard(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return vz::refuse_assignment("Modifying Velrix status constant not allowed", args,
                               nargs, kwnames);
}

PyMethodDef guard_def = VZ_METHOD("__setattr__", guard, nullptr);

}  // namespace

namespace vz::body {

bool define_statusconst() {
  ClassBuilder cls("StatusConstClass", docs::statusconst);
  cls.method(&guard_def);
// Expands statuscodes.def into one attribute per entry; define_vrx expands the same list, so a
// code added there appears in both places.
#define VRX_STATUS(name, value) cls.attr(#name, PyLong_FromLong(value));
#include "module/statuscodes.def"
#undef VRX_STATUS
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
