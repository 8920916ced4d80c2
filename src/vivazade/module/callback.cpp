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

// Where codes: the point of the solve at which the callback runs.
const Code kWhere[] = {
    {"POLLING", 0}, {"PRESOLVE", 1}, {"SIMPLEX", 2},  {"MIP", 3},      {"MIPSOL", 4},
    {"MIPNODE", 5}, {"MESSAGE", 6},  {"BARRIER", 7},  {"MULTIOBJ", 8}, {"IIS", 9},
};

// What codes: 1000 * where code + serial, grouped by where code.
const Code kWhat[] = {
    {"PRE_COLDEL", 1000},
    {"PRE_ROWDEL", 1001},
    {"PRE_SENCHG", 1002},
    {"PRE_BNDCHG", 1003},
    {"PRE_COECHG", 1004},
    {"SPX_ITRCNT", 2000},
    {"SPX_OBJVAL", 2001},
    {"SPX_PRIMINF", 2002},
    {"SPX_DUALINF", 2003},
    {"SPX_ISPERT", 2004},
    {"BARRIER_ITRCNT", 7001},
    {"BARRIER_PRIMOBJ", 7002},
    {"BARRIER_DUALOBJ", 7003},
    {"BARRIER_PRIMINF", 7004},
    {"BARRIER_DUALINF", 7005},
    {"BARRIER_COMPL", 7006},
    {"MIP_OBJBST", 3000},
    {"MIP_OBJBND", 3001},
    {"MIP_NODCNT", 3002},
    {"MIP_SOLCNT", 3003},
    {"MIP_CUTCNT", 3004},
    {"MIP_NODLFT", 3005},
    {"MIP_ITRCNT", 3006},
    {"MIP_OPENSCENARIOS", 3007},
    {"MIP_PHASE", 3008},
    {"MIPSOL_SOL", 4001},
    {"MIPSOL_OBJ", 4002},
    {"MIPSOL_OBJBST", 4003},
    {"MIPSOL_OBJBND", 4004},
    {"MIPSOL_NODCNT", 4005},
    {"MIPSOL_SOLCNT", 4006},
    {"MIPSOL_OPENSCENARIOS", 4007},
    {"MIPSOL_PHASE", 4008},
    {"MIPNODE_STATUS", 5001},
    {"MIPNODE_REL", 5002},
    {"MIPNODE_OBJBST", 5003},
    {"MIPNODE_OBJBND", 5004},
    {"MIPNODE_NODCNT", 5005},
    {"MIPNODE_SOLCNT", 5006},
    {"MIPNODE_BRVAR", 5007},
    {"MIPNODE_OPENSCENARIOS", 5008},
    {"MIPNODE_PHASE", 5009},
    {"MSG_STRING", 6001},
    {"RUNTIME", 6002},
    {"WORK", 6003},
    {"MULTIOBJ_OBJCNT", 8001},
    {"MULTIOBJ_SOLCNT", 8002},
    {"MULTIOBJ_SOL", 8003},
    {"IIS_CONSTRMIN", 9001},
    {"IIS_CONSTRMAX", 9002},
    {"IIS_CONSTRGUESS", 9003},
    {"IIS_BOUNDMIN", 9004},
    {"IIS_BOUNDMAX", 9005},
    {"IIS_BOUNDGUESS", 9006},
};

// __init__(self, model, function): keeps the user's function and, for a
// Model, its number of variables, which sizes the solution buffers of a run.
PyObject *init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__init__", {"self", "model", "function"});
  PyObject *a[3];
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
