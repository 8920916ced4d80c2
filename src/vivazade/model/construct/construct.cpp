// Shared pieces of the construction methods (see construct.hpp).
#include "model/construct/construct.hpp"

#include <climits>
#include <cstdint>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/life/addview.hpp"
#include "model/life/busy.hpp"
#include "model/life/model.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"
#include "model/life/modelstate.hpp"

namespace vz::model::construct {

bool first_char(PyObject *seq, char *out) {
  if (PyUnicode_CheckExact(seq) && PyUnicode_GET_LENGTH(seq) > 0) {
    *out = static_cast<char>(PyUnicode_READ_CHAR(seq, 0) & 0xFF);
    return true;
  }
  Ref zero(PyLong_FromLong(0));
  Ref item(zero ? PyObject_GetItem(seq, zero.get()) : nullptr);
  return item && one_char(item.get(), out);
}

bool py_float(PyObject *o, double *out) {
  if (PyFloat_CheckExact(o)) {
    *out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  Ref f(PyNumber_Float(o));
  if (!f) return false;
  *out = PyFloat_AS_DOUBLE(f.get());
  return true;
}

int is_scalar(PyObject *o) {
  if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return 1;
  Ref f(PyNumber_Float(o));
  if (f) return 1;
  return vz::clear_expected(PyExc_Exception) ? 0 : -1;
}

bool live(PyObject *model, Live &out) {
  if (!detail::init_fields()) return false;
  if (PyObject *cm = addview::remembered_cmodel(model))
    out.cmodel.reset(Py_NewRef(cm));
  else
    out.cmodel = detail::get(model, detail::fields().cmodel);
  if (!out.cmodel) {
    if (!PyErr_Occurred()) detail::raise_freed();
    return false;
  }
  return usable_ptr(out.cmodel.get(), &out.m);
}

bool usable_ptr(PyObject *cmodel, VRXmodel **out) {
  if (!get_ptr(cmodel, out)) return false;
  // Disposed of by code an argument ran (its _cmodel None, or the capsule
  // marked dead): said as for any use of a freed model.
  if (!*out) {
    detail::raise_freed();
    return false;
  }
  // A model solving in another thread is refused before anything changes.
  return !refuse_busy(*out);
}

PyObject *raise_var_not_in_model() {
  return raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Variable not in model");
}

PyObject *raise_constr_not_in_model() {
  return raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Constraint not in model");
}

namespace {

// "Variable not in model" with a note naming the variable (its name, or
// how it prints when the name cannot be read).
void raise_not_in_model_named(PyObject *var) {
  raise_var_not_in_model();
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref shown(PyObject_GetAttrString(var, "VarName"));
  if (!shown && clear_expected(PyExc_Exception)) shown.reset(PyObject_Repr(var));
  PyErr_Restore(type, value, tb);  // the error stands, without its note when none was made
  if (shown) add_note_format("variable %S", shown.get());
}

// The exact Var class: both fields read from the instance, the position
// decoded as __cindex__ does; 1 done, 0 not answered here (no error), -1
// error.
int exact_var_position(PyObject *cmodel, PyObject *var, int *out) {
  const elements::Names &nm = elements::names();
  PyObject *cm = elements::read_field(var, nm.cmodel);
  if (!cm) return PyErr_Occurred() ? -1 : 0;
  const bool same = cm == cmodel;
  Py_DECREF(cm);
  PyObject *f = same ? elements::read_field(var, nm.index[elements::kVar]) : nullptr;
  if (!f) {
    if (PyErr_Occurred()) return -1;
    return same ? 0 : -2;
  }
  if (!PyLong_CheckExact(f)) {
    Py_DECREF(f);
    return 0;
  }
  int overflow = 0;
  const long s = PyLong_AsLongAndOverflow(f, &overflow);
  Py_DECREF(f);
  if (overflow || s < INT_MIN || s > INT_MAX) return 0;
  if (s == -1 && PyErr_Occurred()) return -1;
  *out = s >= -2 ? static_cast<int>(s) : static_cast<int>(-s - 3);
  if (*out < 0) {
    raise_not_in_model_named(var);
    return -1;
  }
  return 1;
}

}  // namespace

bool var_position(PyObject *cmodel, PyObject *var, int *out) {
  if (Py_IS_TYPE(var, elements::handle_type(elements::kVar))) {
    const int r = exact_var_position(cmodel, var, out);
    if (r == 1) return true;
    if (r == -1) return false;
    // Another model's capsule or an unusual field: the general path below
    // gives the answer and the error.
  }
  if (!attr::cindex(var, out)) return false;
  Ref cm(elements::read_field(var, elements::names().cmodel));
  if (!cm) {
    if (PyErr_Occurred()) return false;
    cm.reset(PyObject_GetAttr(var, elements::names().cmodel));
    if (!cm) return false;
  }
  int same = cm.get() == cmodel ? 1 : PyObject_RichCompareBool(cm.get(), cmodel, Py_EQ);
  if (same < 0) return false;
  if (!same || *out < 0) {
    raise_not_in_model_named(var);
    return false;
  }
  return true;
}

bool direct_class(int kind) {
  // The module global of each handle class, watched from its first use.
  Binding &b = model_state().classes[kind];
  if (!b.armed()) {
    PyObject *m = module();
    if (!m || !b.arm(PyModule_GetDict(m), interned(elements::kind_info(kind).name))) {
      PyErr_Clear();
      return false;
    }
  }
  return b.holds() &&
         b.original() == reinterpret_cast<PyObject *>(elements::handle_type(kind));
}

namespace {
// A handle of a class put in the module's place: made as append_new makes it.
[[gnu::noinline]] PyObject *append_other_class(PyObject *model, int kind) {
  if (PyErr_Occurred()) return nullptr;
  PyObject *list = nullptr;
  if (!append_new(model, kind, 1, &list)) return nullptr;
  Ref made(list);
  return Py_NewRef(PyList_GET_ITEM(list, 0));
}
}  // namespace

template <int K>
PyObject *append_made(PyObject *model, PyObject *h) {
  // The one-handle case of append_new without its per-call set-up: made
  // directly while the module's class is the class built at start-up.
  if (!direct_class(K)) {
    Py_DECREF(h);
    return append_other_class(model, K);
  }
  return place_handle<K>(model, h);
}
template PyObject *append_made<elements::kVar>(PyObject *, PyObject *);
template PyObject *append_made<elements::kConstr>(PyObject *, PyObject *);
template PyObject *append_made<elements::kSOS>(PyObject *, PyObject *);
template PyObject *append_made<elements::kQConstr>(PyObject *, PyObject *);
template PyObject *append_made<elements::kGenConstr>(PyObject *, PyObject *);

}  // namespace vz::model::construct
