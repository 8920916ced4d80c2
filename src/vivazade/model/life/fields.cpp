/*
 * Reads and writes the fields a Model keeps in its instance dictionary, under interned names held
 * in the module state. init_fields() has to succeed before the names from fields() can be used.
 * get() gives null both for an absent field and for a failed read, so callers ask PyErr_Occurred()
 * to tell the two apart. Writes of the registry lists go through put_list(), which also lets go of
 * the entries of the list being replaced, and live_ptr() goes from the stored _cmodel to the
 * solver pointer.
 */
#include "elements/state.hpp"
#include "model/life/addview.hpp"
#include "model/life/model.hpp"
#include "model/life/modelstate.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/state.hpp"

namespace vz::model::detail {

const Fields &fields() { return model_state().fields; }

bool init_fields() {
  ModelState &s = model_state();
  if (s.fields_ready) return true;
  Fields &f = s.fields;
  // The _Model__ names are spelled out in full because Python mangles double underscores only
  // while compiling a class body, never in a lookup made from C++. A failed call leaves the flag
  // false, so the next init_fields() tries again.
  s.fields_ready = intern_names({
      {&f.cmodel, "_cmodel"}, {&f.callback, "_callback"}, {&f.updatemode, "_Model__updatemode"},
      {&f.newranges, "_Model__newranges"}, {&f.uenv, "_uenv"}, {&f.env, "_env"},
      {&f.livevars, "_Model__livevars"}, {&f.liveconstrs, "_Model__liveconstrs"},
      {&f.delvars, "_Model__delvars"}, {&f.delconstrs, "_Model__delconstrs"},
      {&f.Params, "Params"}, {&f.params, "params"}, {&f.cenv, "_cenv"},
      {&f.lists[0], "_Model__vars"}, {&f.lists[1], "_Model__constrs"},
      {&f.lists[2], "_Model__sos"}, {&f.lists[3], "_Model__qconstrs"},
      {&f.lists[4], "_Model__genconstrs"}, {&f.envlists[0], "_Model__concurrentenvs"},
      {&f.envlists[1], "_Model__multiobjenvs"},
  });
  return s.fields_ready;
}

Ref get(PyObject *model, PyObject *name) { return Ref(elements::read_field(model, name)); }

// The generic setter goes past any __setattr__ of the class, so a field write is not routed as a
// model attribute.
bool put(PyObject *model, PyObject *name, PyObject *value) {
  return PyObject_GenericSetAttr(model, name, value) == 0;
}

bool put_list(PyObject *model, int kind, PyObject *value) {
  addview::forget(model);
  Ref old = get(model, fields().lists[kind]);
  if (!old && PyErr_Occurred()) return false;
  // Storing the same list again must not let go of entries that stay in use. An old value of None
  // fails the list test and has nothing to let go.
  if (old && old.get() != value && PyList_CheckExact(old.get()))
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(old.get()); ++i)
      elements::let_go(PyList_GET_ITEM(old.get(), i));
  return put(model, fields().lists[kind], value);
}

bool put_long(PyObject *model, PyObject *name, long value) {
  Ref v(PyLong_FromLong(value));
  return v && put(model, name, v.get());
}

bool get_long(PyObject *model, PyObject *name, long fallback, long *out) {
  Ref v = get(model, name);
  if (!v) {
    if (PyErr_Occurred()) return false;
    *out = fallback;
    return true;
  }
  *out = PyLong_AsLong(v.get());
  // -1 is both a legal value and the error mark of PyLong_AsLong, so only a pending exception
  // means failure: the -1 that init_m stores as update mode reads back as -1 with true.
  return !(*out == -1 && PyErr_Occurred());
}

PyObject *raise_freed() { return raise_velrix(0, "Model has already been freed"); }

Ref call_method(PyObject *self, const char *name) {
  return Ref(PyObject_CallMethod(self, name, nullptr));
}

}  // namespace vz::model::detail

namespace vz::model {

bool live_ptr(PyObject *model, VRXmodel **out) {
  Ref cm = detail::get(model, detail::fields().cmodel);
  if (!cm && PyErr_Occurred()) return false;
  // An absent _cmodel and one set to None by disposal give the same error; a failed read has
  // already returned with its own exception.
  if (!cm || cm.get() == Py_None) {
    detail::raise_freed();
    return false;
  }
  return get_ptr(cm.get(), out);
}

}  // namespace vz::model
