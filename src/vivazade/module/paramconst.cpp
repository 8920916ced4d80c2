// ParamConstClass: the parameter-name namespace (VRX.Param).  Each constant is
// the parameter's own name as text; the names come from the shared list in
// solverapi/paramnames.def.  Instances refuse every assignment.  The class
// docstring is also the parameter overview that paramHelp() prints, read from
// ParamConstClass.__doc__ when it runs.
#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "module/constguard.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"

namespace {

const char *const kParamNames[] = {
#define VRX_PARAM(name) #name,
#include "solverapi/paramnames.def"
#undef VRX_PARAM
};

PyObject *guard(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return vz::refuse_assignment("Modifying Velrix parameter constant not allowed", args,
                               nargs, kwnames);
}

PyMethodDef guard_def = VZ_METHOD("__setattr__", guard, nullptr);

}  // namespace

namespace vz::body {

bool define_paramconst() {
  ClassBuilder cls("ParamConstClass", docs::paramconst);
  cls.method(&guard_def);
  for (const char *name : kParamNames) cls.attr(name, PyUnicode_FromString(name));
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
