// Model.copy: a new Model around the library's deep copy of this one.
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::copying {

namespace {

// The library copies the model into an environment chosen from the env argument, and the result is
// wrapped and handed to a call of the Python class Model. Until Model takes it over, the raw copy
// belongs to this method, which is why the failure paths after the copy deal with freeing it.
const char copy_doc[] =
    "ROUTINE:\n"
    "  copy()\n\n"
    "PURPOSE:\n"
    "  Create an exact copy of a model.\n\n"
    "ARGUMENTS:\n"
    "  None.\n\n"
    "RETURN VALUE:\n"
    "  The copied Model object.\n\n"
    "EXAMPLE:\n"
    "  copy = model.copy()\n"
    "  copy.optimize()\n";

PyObject *copy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {"self", "env"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // env is optional: a slot left unfilled is null and is treated like an explicit None.
  PyObject *env = a[1] ? a[1] : Py_None;
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  VRXenv *target = nullptr;
  Ref chosen;
  if (env == Py_None) {
    chosen = detail::get(self, detail::fields().uenv);
    if (!chosen) {
      if (PyErr_Occurred()) return nullptr;
      chosen = Ref::borrow(Py_None);
    }
  } else {
    Ref cenv(PyObject_GetAttr(env, detail::fields().cenv));
    if (!cenv) return nullptr;
    // The exception left by a failed get_ptr is cleared so that the closed-environment error
    // replaces it.
    if (cenv.get() == Py_None || !get_ptr(cenv.get(), &target) || !target) {
      PyErr_Clear();
      return raise_velrix(-1, "Environment is in invalid or closed state");
    }
    chosen = Ref::borrow(env);
  }
  VRXmodel *copy = nullptr;
  if (int rc = VRXcopymodeltoenv(m, target, &copy)) return raise_velrix(rc, self);
  Ref cap(wrap_ptr(copy));
  if (!cap) {
    VRXfreemodel(copy);
    return nullptr;
  }
  Ref cls = global("Model");
  Ref kwnames(cls ? Py_BuildValue("(ss)", "cmodel", "env") : nullptr);
  if (!kwnames) {
    VRXfreemodel(copy);
    return nullptr;
  }
  // The call has no positional arguments, so these values are matched to kwnames by order: the
  // capsule is cmodel and the environment is env.
  PyObject *cargs[] = {cap.get(), chosen.get()};
  Ref made(PyObject_Vectorcall(cls.get(), cargs, 0, kwnames.get()));
  if (!made) {
    // The copy is freed here unless the new Model took it over.
    // The capsule is marked dead first, so nothing that still holds it
    // reaches the freed copy.
    if (is_owned(cap.get()) == 0) {
      // The exception from Model is set aside during the cleanup and put back, so the caller sees
      // why construction failed.
      PyObject *et, *ev, *tb;
      PyErr_Fetch(&et, &ev, &tb);
      mark_dead(cap.get());
      VRXfreemodel(copy);
      PyErr_Restore(et, ev, tb);
    }
    return nullptr;
  }
  return made.release();
}

PyMethodDef copy_def = VZ_METHOD("copy", copy_m, copy_doc);

}  // namespace

void add_copy_members(ClassBuilder &cls) { cls.method(&copy_def); }

}  // namespace vz::model::copying
