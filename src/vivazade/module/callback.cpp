// CallbackClass: where codes, what codes and the constructor of the callback
// state object.  The per-run methods join in their own row of the body
// (module/callback.hpp).
#include "module/callback.hpp"

#include "module/body.hpp"
#include "module/constdocs.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace {

struct Code {
  const char *name;
  long value;
};

// Where and what codes, from the library's list of callback codes, in the
// order of the class body.
const Code kWhere[] = {
#define VRX_CB_WHERE(name, value) {#name, value},
#include "solverapi/cbcodes.def"
};

const Code kWhat[] = {
#define VRX_CB_WHAT(name, value, type, array) {#name, value},
#include "solverapi/cbcodes.def"
};

// __init__(self, model, function): keeps the user's function and, for a
// Model, its number of variables, which sizes the solution buffers of a run.
PyObject *init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__init__", {"self", "model", "function"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0], *model = a[1], *function = a[2];
  if (PyObject_SetAttrString(self, "_CallbackClass__cbfunc", function) < 0) return nullptr;
  const int is_model = vz::is_instance_of_bound_global(model, "Model");
  if (is_model < 0) return nullptr;
  if (is_model) {
    vz::Ref n(PyObject_CallMethod(model, "getAttr", "s", "NumVars"));
    if (!n || PyObject_SetAttrString(self, "_n", n.get()) < 0) return nullptr;
  }
  return vz::none();
}

PyMethodDef init_def = VZ_METHOD("__init__", init, nullptr);

}  // namespace

namespace vz::body {

bool define_callback() {
  ClassBuilder cls("CallbackClass", docs::callback);
  for (const Code &c : kWhere) cls.attr(c.name, PyLong_FromLong(c.value));
  for (const Code &c : kWhat) cls.attr(c.name, PyLong_FromLong(c.value));
  cls.method(&init_def);
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
