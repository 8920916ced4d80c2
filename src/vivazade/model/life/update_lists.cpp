#include "model/life/update_lists.hpp"

#include <algorithm>
#include <cstring>

#include "elements/state.hpp"
#include "model/life/model.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/watch.hpp"

namespace vz::model::update {

using elements::kNumKinds;

namespace {

using DelFn = int (*)(VRXmodel *, int, int *);
const DelFn kDelete[kNumKinds] = {VRXdelvars, VRXdelconstrs, VRXdelsos, VRXdelqconstrs,
                                  VRXdelgenconstrs};

PyObject *index_name(int k) { return elements::names().index[k]; }

bool list_changed() {
  PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
  return false;
}

// Cuts a list whose items from `to` on hold no references of their own
// (their handles were moved down) back to `to` items.  The tail is given
// None and deleted a few items at a time, which needs no memory.
void drop_tail(PyObject *list, PyObject **items, Py_ssize_t to) {
  Py_ssize_t n = PyList_GET_SIZE(list);
  for (Py_ssize_t i = to; i < n; ++i) items[i] = Py_NewRef(Py_None);
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  while (n > to) {
    const Py_ssize_t lo = n - to > 8 ? n - 8 : to;
    if (PyList_SetSlice(list, lo, n, nullptr) < 0) break;  // cannot happen
    n = lo;
  }
  PyErr_Clear();
  PyErr_Restore(t, v, tb);
}

// Moves the kept handles down over the dropped ones (`dropped`: their list
// indices, rising), a run at a time, and cuts the list to the kept ones.
void compact(PyObject *list, const std::vector<Py_ssize_t> &dropped, Released &gone) {
  PyObject **items = PySequence_Fast_ITEMS(list);
  const Py_ssize_t n = PyList_GET_SIZE(list);
  Py_ssize_t to = dropped.front();
  for (size_t j = 0; j < dropped.size(); ++j) {
    const Py_ssize_t at = dropped[j];
    gone.refs.push_back(items[at]);  // room reserved by the caller
    const Py_ssize_t end = j + 1 < dropped.size() ? dropped[j + 1] : n;
    std::memmove(items + to, items + at + 1, (end - at - 1) * sizeof(PyObject *));
    to += end - at - 1;
  }
  drop_tail(list, items, to);
}

}  // namespace

bool load_lists(PyObject *model, Lists &l) {
  for (int k = 0; k < kNumKinds; ++k) {
    l.held[k] = detail::get(model, detail::fields().lists[k]);
    if (!l.held[k] && PyErr_Occurred()) return false;
    if (l.held[k] && l.held[k].get() != Py_None) {
      if (!PyList_Check(l.held[k].get())) {
        PyErr_SetString(PyExc_TypeError, "element registry list is not a list");
        return false;
      }
      l.list[k] = l.held[k].get();
    }
  }
  return true;
}

IndexField::IndexField(int kind)
    : type_(elements::handle_type(kind)), name_(index_name(kind)),
      direct_(type_ && !watch::type_lookup(type_, name_)), slots_(kind == elements::kConstr) {}

bool IndexField::write(PyObject *h, long value) const {
  Ref v(PyLong_FromLong(value));
  return v && write(h, v.get());
}

bool IndexField::write_any(PyObject *h, PyObject *value) const {
  Ref held = Ref::borrow(h);  // the write may run code that drops it from its list
  return PyObject_SetAttr(h, name_, value) == 0;
}

States::~States() {
  for (PyObject *o : obj_) Py_XDECREF(o);
}

bool States::reserve(Py_ssize_t list_size) {
  n = list_size;
  try {
    st_.reserve(static_cast<size_t>(n - from));
    obj_.reserve(static_cast<size_t>(n - from));
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  return true;
}

bool States::push(Py_ssize_t i, long state, PyObject *obj) {
  st_.push_back(state);  // room reserved
  obj_.push_back(obj);
  if (state > -2) return true;
  try {
    removed.push_back(i);
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  return true;
}

bool walk(const IndexField &f, PyObject *list, Py_ssize_t from, States &st) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  st.from = from < 0 ? 0 : std::min(from, n);
  if (!st.reserve(n)) return false;
  Py_ssize_t to = st.from;
  for (Py_ssize_t i = st.from; i < n; ++i) {
    PyObject *h = PyList_GET_ITEM(list, i);
    if (f.released(h)) {
      // A released slot (model/life/slots.hpp): a handle at its position,
      // which moves with the slot.
      if (!st.push(i, static_cast<long>(i), nullptr)) return undo_walk(f, list, st), false;
      ++to;
      continue;
    }
    const bool quiet = f.quiet(h);
    Ref held = quiet ? Ref() : Ref::borrow(h);
    PyObject *v = f.read(h);
    if (!v) return undo_walk(f, list, st), false;
    const long s = PyLong_AsLong(v);
    if (!st.push(i, s, v)) return undo_walk(f, list, st), false;
    // An exact int read from the instance's own storage ran no code; any
    // other read, conversion or write may have changed the list.
    const bool ran_no_code = quiet && PyLong_CheckExact(v);
    if ((s == -1 && PyErr_Occurred()) || (!ran_no_code && PyList_GET_SIZE(list) != n))
      return undo_walk(f, list, st), PyErr_Occurred() ? false : list_changed();
    if (s <= -2) continue;
    if (s != to) {
      // The int a shifted handle takes is the one the handle first at that
      // position held, when that was its position.
      PyObject *first = st.object(to);
      Ref nv(st.state(to) == to && first && PyLong_CheckExact(first) ? Py_NewRef(first)
                                                                     : PyLong_FromSsize_t(to));
      if (!nv || !f.write(h, nv.get())) return undo_walk(f, list, st), false;
      if (!ran_no_code && PyList_GET_SIZE(list) != n)
        return undo_walk(f, list, st), list_changed();
    }
    ++to;
  }
  return true;
}

void undo_walk(const IndexField &f, PyObject *list, States &st) {
  const Py_ssize_t end = st.from + st.read();
  if (PyList_GET_SIZE(list) < end) return;  // changed under the walk: no telling which is which
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  Py_ssize_t to = st.from;
  for (Py_ssize_t i = st.from; i < end; ++i) {
    const long s = st.state(i);
    if (s <= -2) continue;
    if (s != to && st.object(i) && !f.write(PyList_GET_ITEM(list, i), st.object(i)))
      PyErr_Clear();
    ++to;
  }
  PyErr_Restore(t, v, tb);
}

Released::~Released() {
  for (PyObject *o : refs) {
    elements::let_go(o);
    Py_DECREF(o);
  }
}

bool send_deletions(PyObject *self, VRXmodel *m, const IndexField &f, PyObject *list, int k,
                    States &st) {
  if (st.removed.empty()) return true;
  st.compact = true;
  for (const Py_ssize_t i : st.removed) {
    const long s = st.state(i);
    if (s == -2) continue;
    int pos = static_cast<int>(-s - 3);
    if (int rc = kDelete[k](m, 1, &pos)) {
      raise_velrix(rc, self);
      return false;
    }
    if (i >= PyList_GET_SIZE(list)) return list_changed();
    if (!f.write(PyList_GET_ITEM(list, i), -2)) return false;
    st.state(i) = -2;
  }
  return true;
}

void drop_removed(PyObject *list, const States &st, Released &gone) {
  if (!st.removed.empty()) compact(list, st.removed, gone);
}

}  // namespace vz::model::update
