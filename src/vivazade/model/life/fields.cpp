#include "elements/state.hpp"
#include "model/life/addview.hpp"
#include "model/life/model.hpp"
#include "model/life/modelstate.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::detail {

namespace {
bool intern(PyObject **slot, const char *text) {
  *slot = PyUnicode_InternFromString(text);
  return *slot != nullptr;
}
}  // namespace

const Fields &fields() { return model_state().fields; }

bool init_fields() {
  ModelState &s = model_state();
  if (s.fields_ready) return true;
  Fields &f = s.fields;
  s.fields_ready = intern(&f.cmodel, "_cmodel") && intern(&f.callback, "_callback") &&
            intern(&f.updatemode, "_Model__updatemode") &&
            intern(&f.newranges, "_Model__newranges") && intern(&f.uenv, "_uenv") &&
            intern(&f.env, "_env") && intern(&f.livevars, "_Model__livevars") &&
            intern(&f.liveconstrs, "_Model__liveconstrs") &&
            intern(&f.delvars, "_Model__delvars") && intern(&f.delconstrs, "_Model__delconstrs") &&
            intern(&f.Params, "Params") && intern(&f.params, "params") &&
            intern(&f.cenv, "_cenv") && intern(&f.lists[0], "_Model__vars") &&
            intern(&f.lists[1], "_Model__constrs") && intern(&f.lists[2], "_Model__sos") &&
            intern(&f.lists[3], "_Model__qconstrs") && intern(&f.lists[4], "_Model__genconstrs") &&
                   intern(&f.envlists[0], "_Model__concurrentenvs") &&
                   intern(&f.envlists[1], "_Model__multiobjenvs");
  return s.fields_ready;
}

Ref get(PyObject *model, PyObject *name) { return Ref(elements::read_field(model, name)); }

bool put(PyObject *model, PyObject *name, PyObject *value) {
  return PyObject_GenericSetAttr(model, name, value) == 0;
}

bool put_list(PyObject *model, int kind, PyObject *value) {
  addview::forget(model);
  Ref old = get(model, fields().lists[kind]);
  if (!old && PyErr_Occurred()) return false;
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
  if (!cm || cm.get() == Py_None) {
    detail::raise_freed();
    return false;
  }
  return get_ptr(cm.get(), out);
}

}  // namespace vz::model
