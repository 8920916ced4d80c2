// Shared pieces of the construction methods (see construct.hpp).
#include "model/construct.hpp"

#include <climits>
#include <cstdint>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/addview.hpp"
#include "model/busy.hpp"
#include "model/model.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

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

bool is_scalar(PyObject *o) {
  if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return true;
  Ref f(PyNumber_Float(o));
  if (!f) {
    PyErr_Clear();
    return false;
  }
  return true;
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
    raise_var_not_in_model();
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
    raise_var_not_in_model();
    return false;
  }
  return true;
}

namespace {

// Whether the module's handle class of each kind is still the one built at
// start-up, remembered with the version tag of the module's dictionary:
// while that dictionary is the same and unchanged, so is every answer.
struct ClassView {
  PyObject *dict = nullptr;  // identity only
  uint64_t tag = 0;
  bool direct[elements::kNumKinds] = {};
};
ClassView g_classes;

// The class of `kind` looked up now (borrowed; null, with or without an
// error, when it cannot be); the answers of every kind remembered when
// all of them could be looked up.
[[gnu::noinline]] PyObject *handle_class_now(int kind) {
  PyObject *found[elements::kNumKinds];
  bool all = true;
  for (int k = 0; k < elements::kNumKinds; ++k) {
    found[k] = elements::global_now(interned(elements::kind_info(k).name));
    if (!found[k] && PyErr_Occurred()) {
      if (k == kind) return nullptr;
      PyErr_Clear();
      all = false;
    }
  }
  g_classes.dict = nullptr;
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  PyObject *m = module();
  PyObject *d = m ? PyModule_GetDict(m) : nullptr;
  if (all && d && PyDict_CheckExact(d)) {
    for (int k = 0; k < elements::kNumKinds; ++k)
      g_classes.direct[k] = found[k] == reinterpret_cast<PyObject *>(elements::handle_type(k));
    g_classes.tag = reinterpret_cast<PyDictObject *>(d)->ma_version_tag;
    g_classes.dict = d;
  }
#endif
  return found[kind];
}

}  // namespace

bool direct_class(int kind) {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  PyObject *m = module();
  PyObject *d = m ? PyModule_GetDict(m) : nullptr;
  if (d && d == g_classes.dict &&
      reinterpret_cast<PyDictObject *>(d)->ma_version_tag == g_classes.tag)
    return g_classes.direct[kind];
#endif
  return handle_class_now(kind) == reinterpret_cast<PyObject *>(elements::handle_type(kind));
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

}  // namespace vz::model::construct
