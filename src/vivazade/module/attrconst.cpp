// AttrConstClass: the attribute-name namespace (VRX.Attr).  Each constant is
// the attribute's own name as text; the names come from the shared list in
// solverapi/attrnames.def.  Instances refuse every assignment.
#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "module/constguard.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"

namespace {

const char *const kAttrNames[] = {
#define VRX_ATTR(name) #name,
#include "solverapi/attrnames.def"
#undef VRX_ATTR
};

PyObject *guard(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return vz::refuse_assignment("Modifying Velrix attribute constant not allowed", args,
                               nargs, kwnames);
}

PyMethodDef guard_def = VZ_METHOD("__setattr__", guard, nullptr);

}  // namespace

namespace vz::body {

bool define_attrconst() {
  ClassBuilder cls("AttrConstClass", docs::attrconst);
  cls.method(&guard_def);
  for (const char *name : kAttrNames) cls.attr(name, PyUnicode_FromString(name));
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
