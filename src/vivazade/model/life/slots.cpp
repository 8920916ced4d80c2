#include "model/life/slots.hpp"

#include <algorithm>

#include "elements/state.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/ref.hpp"
#include "model/life/modelstate.hpp"

namespace vz::model::slots {

namespace {

using elements::kConstr;

// What a handle refers to, counted by its class's traversal: its two field
// values, its class, and anything else (another field, or an attribute
// dictionary made on request).
struct Referents {
  PyObject *cmodel, *state, *type;
  int n_cmodel = 0, n_state = 0, n_type = 0, n_other = 0;
};

int count_referent(PyObject *o, void *arg) {
  auto *r = static_cast<Referents *>(arg);
  if (o == r->cmodel)
    ++r->n_cmodel;
  else if (o == r->state)
    ++r->n_state;
  else if (o == r->type)
    ++r->n_type;
  else
    ++r->n_other;
  return 0;
}

// Whether anything holds a weak reference to h (weakref.getweakrefcount,
// a C function: no code of the user's runs); true where that cannot be told.
bool weakly_referenced(PyObject *h) {
  PyObject *&count = model_state().weakref_count;
  if (!count) {
    Ref mod(PyImport_ImportModule("_weakref"));
    count = mod ? PyObject_GetAttrString(mod.get(), "getweakrefcount") : nullptr;
    if (!count) return PyErr_Clear(), true;
  }
  Ref n(PyObject_CallOneArg(count, h));
  if (!n) return PyErr_Clear(), true;
  if (PyLong_AsLong(n.get()) == 0) return false;
  PyErr_Clear();  // a count, or a failed conversion: kept either way
  return true;
}

// Whether the slot at list index `i` may stand for `h`: nothing but the
// list holds it, and a handle made again from (cmodel, i) has everything
// it has.  Reads of the fields of the class built at start-up, whose
// namespace defines neither name, run no code.
bool stands_for(PyObject *h, PyObject *cmodel, Py_ssize_t i) {
  PyTypeObject *t = Py_TYPE(h);
  if (Py_REFCNT(h) != 1 || t != elements::handle_type(kConstr)) return false;
  auto traverse = reinterpret_cast<traverseproc>(PyType_GetSlot(t, Py_tp_traverse));
  if (PyType_GetSlot(t, Py_tp_finalize) || PyType_GetSlot(t, Py_tp_del) || !traverse ||
      weakly_referenced(h))
    return false;
  Ref state(elements::read_field(h, elements::names().index[kConstr]));
  if (!state || !PyLong_CheckExact(state.get())) return PyErr_Clear(), false;
  const Py_ssize_t s = PyLong_AsSsize_t(state.get());
  if (s != i) return PyErr_Clear(), false;
  Ref cm(elements::read_field(h, elements::names().cmodel));
  if (cm.get() != cmodel) return PyErr_Clear(), false;
  Referents r{cmodel, state.get(), reinterpret_cast<PyObject *>(t)};
  if (traverse(h, count_referent, &r) != 0) return false;
  return r.n_cmodel == 1 && r.n_state == 1 && r.n_type <= 1 && r.n_other == 0;
}

const void *g_made_in = nullptr;  // the list handles were last made again in

}  // namespace

void release(PyObject *list, PyObject *cmodel, Py_ssize_t from, Py_ssize_t to) {
  if (!PyList_CheckExact(list) || !cmodel || !PyCapsule_CheckExact(cmodel) ||
      !elements::handle_type(kConstr) || !elements::plain_fields(kConstr))
    return;
  // No allocation below may start the collector (its finalizers run code).
  CollectorPause paused;
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  to = std::min(to, PyList_GET_SIZE(list));
  for (Py_ssize_t i = std::max<Py_ssize_t>(from, 0); i < to; ++i) {
    PyObject *h = PyList_GET_ITEM(list, i);
    if (h == Py_None || !stands_for(h, cmodel, i)) continue;
    PyList_SET_ITEM(list, i, Py_NewRef(Py_None));
    Py_DECREF(h);  // a plain instance without finalizer or weak reference: no code runs
  }
  PyErr_Restore(et, ev, etb);
}

void release_behind(PyObject *list, PyObject *cmodel, Py_ssize_t before) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  const Py_ssize_t boundary = n / kStretch * kStretch;
  // The stretch just completed and the one before it: a handle still held
  // when the first came by gets a second look.
  const Py_ssize_t from = std::min(before, boundary - kStretch) - kStretch;
  release(list, cmodel, from, n);
}

PyObject *handle(PyObject *list, Py_ssize_t i, PyObject *cmodel) {
  PyObject *item = PyList_GET_ITEM(list, i);
  if (item != Py_None) return Py_NewRef(item);
  // Made with the collector paused, so no code runs before it is in place.
  CollectorPause paused;
  g_made_in = list;
  PyObject *h = elements::new_handle(kConstr, cmodel, static_cast<long>(i));
  if (!h) return nullptr;
  // Filling a field the class took over since may have run code that
  // changed the list: the slot is given the handle only while still empty.
  if (i >= PyList_GET_SIZE(list)) return h;
  item = PyList_GET_ITEM(list, i);
  if (item != Py_None) {
    Py_DECREF(h);
    return Py_NewRef(item);
  }
  PyList_SET_ITEM(list, i, Py_NewRef(h));
  Py_DECREF(item);  // None
  return h;
}

bool made_again(PyObject *list) {
  if (g_made_in != list) return false;
  g_made_in = nullptr;
  return true;
}

bool fill(PyObject *list, Py_ssize_t n, PyObject *cmodel) {
  n = std::min(n, PyList_GET_SIZE(list));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyList_GET_ITEM(list, i) != Py_None) continue;
    PyObject *h = handle(list, i, cmodel);
    if (!h) return false;
    Py_DECREF(h);
  }
  return true;
}

}  // namespace vz::model::slots
