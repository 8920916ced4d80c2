// VelrixError: the module's exception type.  Its message comes from the
// argument it is built with: a text is the message itself; an environment,
// batch, model or handle gives the solver's last error text of the
// environment or model it holds.
#include "module/body.hpp"
#include "module/errormsg.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"

namespace {

// The message for an object carrying an environment handle in `_cenv`.
vz::Ref env_message(PyObject *owner, const char *when_none) {
  vz::Ref cenv(PyObject_GetAttrString(owner, "_cenv"));
  if (!cenv) return vz::Ref();
  if (cenv.get() == Py_None) return vz::Ref(PyUnicode_FromString(when_none));
  cenv.reset(PyObject_GetAttrString(owner, "_cenv"));
  VRXenv *env;
  if (!cenv || !vz::get_ptr(cenv.get(), &env)) return vz::Ref();
  return vz::Ref(vz::_get_env_errormsg_string(env));
}

vz::Ref model_message(PyObject *holder) {
  vz::Ref cmodel(PyObject_GetAttrString(holder, "_cmodel"));
  VRXmodel *model;
  if (!cmodel || !vz::get_ptr(cmodel.get(), &model)) return vz::Ref();
  return vz::Ref(vz::_get_model_errormsg_string(model));
}

// The message for `argument`, or null with an exception set.
vz::Ref message_for(PyObject *argument) {
  if (PyUnicode_Check(argument)) return vz::Ref::borrow(argument);
  int r = vz::is_instance_of_bound_global(argument, "Env");
  if (r) return r < 0 ? vz::Ref() : env_message(argument, "Failed to create environment");
  r = vz::is_instance_of_bound_global(argument, "Batch");
  if (r) return r < 0 ? vz::Ref() : env_message(argument, "Failed to create batch request");
  static const char *const model_holders[] = {
      "Model", "Var", "Constr", "SOS", "QConstr",
      "MVar", "MConstr", "MQConstr", "GenConstr", "MGenConstr"};
  for (const char *name : model_holders) {
    r = vz::is_instance_of_bound_global(argument, name);
    if (r) return r < 0 ? vz::Ref() : model_message(argument);
  }
  // Any other kind of argument: its printed form, so that the error always
  // has a message and str() of it works.
  return vz::Ref(PyObject_Str(argument));
}

PyObject *init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__init__", {"self", "errno", "argument"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  if (PyObject_SetAttrString(self, "errno", a[1]) < 0) return nullptr;
  vz::Ref message = message_for(a[2]);
  if (!message || PyObject_SetAttrString(self, "message", message.get()) < 0)
    return nullptr;
  return vz::none();
}

PyObject *get_message(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("_get_message", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return PyObject_GetAttrString(a[0], "_message");
}

PyObject *set_message(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("_set_message", {"self", "message"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (PyObject_SetAttrString(a[0], "_message", a[1]) < 0) return nullptr;
  return vz::none();
}

PyObject *str(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__str__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return PyObject_GetAttrString(a[0], "message");
}

// The printed form names the code and the message (the arguments may hold
// an environment or a model, whose printed form says nothing of the error);
// an error without those fields prints as any exception does.
PyObject *repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref code(PyObject_GetAttrString(a[0], "errno"));
  vz::Ref message = code ? vz::Ref(PyObject_GetAttrString(a[0], "message")) : vz::Ref();
  if (!message) {
    if (!vz::clear_expected(PyExc_AttributeError)) return nullptr;
    return PyObject_CallMethod(PyExc_Exception, "__repr__", "O", a[0]);
  }
  vz::Ref name(PyType_GetName(Py_TYPE(a[0])));
  return name ? PyUnicode_FromFormat("%U(%R, %R)", name.get(), code.get(), message.get())
              : nullptr;
}

PyMethodDef init_def = VZ_METHOD("__init__", init, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", repr, nullptr);
PyMethodDef get_message_def = VZ_METHOD("_get_message", get_message, nullptr);
PyMethodDef set_message_def = VZ_METHOD("_set_message", set_message, nullptr);
PyMethodDef str_def = VZ_METHOD("__str__", str, nullptr);

}  // namespace

namespace vz::body {

bool define_exception() {
  ClassBuilder cls("VelrixError", "Velrix exception class");
  cls.method(&init_def)
      .method(&get_message_def)
      .method(&set_message_def)
      .property_of("message", "_get_message", "_set_message")
      .method(&str_def)
      .method(&repr_def);
  return static_cast<bool>(cls.build({PyExc_Exception}));
}

}  // namespace vz::body
