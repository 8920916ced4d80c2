#include "model/update_lists.hpp"

#include <cstring>

#include "model/model.hpp"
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

IndexField::IndexField() {
  for (int k = 0; k < kNumKinds; ++k)
    direct_[k] = elements::handle_type(k) &&
                 !watch::type_lookup(elements::handle_type(k), index_name(k));
}

bool IndexField::quiet(PyObject *h, int k) const {
  return direct_[k] && elements::exact_kind(h) == k;
}

PyObject *IndexField::read(PyObject *h, int k) const {
  return quiet(h, k) ? PyObject_GenericGetAttr(h, index_name(k))
                     : PyObject_GetAttr(h, index_name(k));
}

bool IndexField::write(PyObject *h, int k, long value) const {
  Ref v(PyLong_FromLong(value));
  if (!v) return false;
  if (quiet(h, k)) return PyObject_GenericSetAttr(h, index_name(k), v.get()) == 0;
  return PyObject_SetAttr(h, index_name(k), v.get()) == 0;
}

bool read_states(const IndexField &f, PyObject *list, int k, Py_ssize_t from, States &out) {
  out.n = PyList_GET_SIZE(list);
  out.from = from < 0 ? 0 : (from > out.n ? out.n : from);
  try {
    out.st.resize(static_cast<size_t>(out.n));
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  for (Py_ssize_t i = out.from; i < out.n; ++i) {
    PyObject *h = PyList_GET_ITEM(list, i);
    const bool quiet = f.quiet(h, k);
    Ref held = Ref::borrow(h);
    Ref v(f.read(h, k));
    if (!v) return false;
    // An exact int read from the instance's own storage ran no code; any
    // other read or conversion may have changed the list under the walk.
    const bool ran_no_code = quiet && PyLong_CheckExact(v.get());
    out.st[i] = PyLong_AsLong(v.get());
    if (out.st[i] == -1 && PyErr_Occurred()) return false;
    if (!ran_no_code && PyList_GET_SIZE(list) != out.n) return list_changed();
  }
  return true;
}

Released::~Released() {
  for (PyObject *o : refs) Py_DECREF(o);
}

bool send_deletions(PyObject *self, VRXmodel *m, const IndexField &f, PyObject *list, int k,
                    States &st) {
  for (Py_ssize_t i = st.from; i < st.n; ++i) {
    if (st.st[i] == -2) st.compact = true;
    if (st.st[i] >= -2) continue;
    st.compact = true;
    int pos = static_cast<int>(-st.st[i] - 3);
    if (int rc = kDelete[k](m, 1, &pos)) {
      raise_velrix(rc, self);
      return false;
    }
    if (i >= PyList_GET_SIZE(list)) return list_changed();
    if (!f.write(PyList_GET_ITEM(list, i), k, -2)) return false;
    st.st[i] = -2;
  }
  return true;
}

bool renumber_and_compact(const IndexField &f, PyObject *list, int k, States &st,
                          Released &gone) {
  std::vector<Py_ssize_t> dropped;  // list indices, rising
  try {
    size_t count = 0;
    for (Py_ssize_t i = st.from; i < st.n; ++i) count += st.st[i] == -2;
    dropped.reserve(count);
    gone.refs.reserve(gone.refs.size() + count);
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  Py_ssize_t to = st.from;  // the handles before `from` stand at their positions
  for (Py_ssize_t i = st.from; i < st.n; ++i) {
    if (PyList_GET_SIZE(list) != st.n) return list_changed();
    if (st.st[i] == -2) {
      dropped.push_back(i);
      continue;
    }
    if (st.st[i] != to) {
      PyObject *h = PyList_GET_ITEM(list, i);
      Ref held = Ref::borrow(h);  // a write that runs code may drop it from the list
      if (!f.write(h, k, static_cast<long>(to))) return false;
      st.st[i] = to;
    }
    ++to;
  }
  if (PyList_GET_SIZE(list) != st.n) return list_changed();
  if (!dropped.empty()) compact(list, dropped, gone);
  return true;
}

}  // namespace vz::model::update
