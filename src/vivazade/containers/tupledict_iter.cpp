// The iterators a tupledict hands out (its __iter__, the deprecated
// iterators, _iteritems_internal) and feeds to quicksum (sum, prod).  Each
// does its work, and issues its warning, only at the first next(): the
// selection is taken then, and each value is read when its item is made.
#include "containers/common.hpp"
#include "containers/state.hpp"
#include "toolkit/module.hpp"

namespace vz::containers {

namespace {

// Iterates over a tupledict in one of several modes that share a single object layout and a single
// step function. new_iterator() only stores the operands; the first iternext() has start() turn
// them into `seq` or `single`, and from then on step() makes one item per call, skipping products
// that lack a partner. Reaching the end, or failing to start, releases the operands and leaves the
// iterator exhausted for good. An error while making an item does not, so a later call may go on
// with the next one.
struct TdIter {
  PyObject_HEAD
  IterMode mode;
  bool started;
  bool done;
  bool plain_td;  // reads of td and d need no dispatch (plain_reads)
  bool plain_d;
  // Kept as a bare pointer, so the text must outlive the iterator, as a string literal does.
  const char *warning;
  // Next position in a list `seq`; with `single`, nonzero once that key was handed out. Modes that
  // walk an iterator leave it at 0.
  Py_ssize_t i;
  PyObject *td;      // the tupledict
  PyObject *vals;    // the pattern (a tuple), or null
  PyObject *d;       // the coefficients of prod, or null
  PyObject *seq;     // the selected keys (a list), a list of prod, or an iterator
  PyObject *single;  // the one selected key, when the selection is one member
};

// Leaves every field null, so it may run at exhaustion and again at deallocation.
void drop(TdIter *it) {
  Py_CLEAR(it->td);
  Py_CLEAR(it->vals);
  Py_CLEAR(it->d);
  Py_CLEAR(it->seq);
  Py_CLEAR(it->single);
}

int traverse(PyObject *o, visitproc visit, void *arg) {
  auto *it = reinterpret_cast<TdIter *>(o);
  // An instance of a heap type owns a reference to its type, which the collector has to see.
  Py_VISIT(Py_TYPE(o));
  Py_VISIT(it->td);
  Py_VISIT(it->vals);
  Py_VISIT(it->d);
  Py_VISIT(it->seq);
  Py_VISIT(it->single);
  return 0;
}

int clear(PyObject *o) {
  drop(reinterpret_cast<TdIter *>(o));
  return 0;
}

void dealloc(PyObject *o) {
  PyTypeObject *tp = Py_TYPE(o);
  // Untracked first, so that a collection set off by the releases below does not traverse a
  // half-cleared object.
  PyObject_GC_UnTrack(o);
  drop(reinterpret_cast<TdIter *>(o));
  tp->tp_free(o);
  // The type goes last: `tp_free` is read from it, and the instance's reference kept it alive
  // until here.
  Py_DECREF(tp);
}

bool start(TdIter *it) {
  if (it->warning && !deprecation_warning(it->warning)) return false;
  // Decided once, at the first next(), and kept for the iterator's whole life.
  it->plain_td = plain_reads(it->td);
  it->plain_d = it->d && plain_reads(it->d);
  switch (it->mode) {
    case IterMode::Items:
    case IterMode::Values:
    case IterMode::ProdSelect: {
      // The mutators drop the cached key list instead of editing it, so keys stored or deleted
      // during the iteration do not change the selection held here.
      Ref keys = keys_internal(it->td);
      if (!keys) return false;
      Selection s;
      const Py_ssize_t n = it->vals ? PyTuple_GET_SIZE(it->vals) : 0;
      PyObject *const *vals = it->vals ? &PyTuple_GET_ITEM(it->vals, 0) : nullptr;
      if (!select_members(keys.get(), vals, n, s)) return false;
      it->seq = s.list.release();
      it->single = s.single.release();
      return true;
    }
    case IterMode::ViewKeys:
    case IterMode::ViewValues: {
      // Called as a method, so overrides and the legacy mode apply. The host's key view iterates
      // the table itself and does not come back to `__iter__`, which uses this mode too.
      Ref keys(PyObject_CallMethod(it->td, "keys", nullptr));
      it->seq = keys ? PyObject_GetIter(keys.get()) : nullptr;
      return it->seq != nullptr;
    }
    case IterMode::ProdDict: {
      Ref items(PyObject_CallMethod(it->d, "items", nullptr));
      it->seq = items ? PyObject_GetIter(items.get()) : nullptr;
      return it->seq != nullptr;
    }
    case IterMode::ProdList:
      // step() reads this with unchecked list macros, so `d` must be a list in this mode.
      it->seq = Py_NewRef(it->d);
      return true;
  }
  return false;
}

// The next selected key (borrowed from a new reference in `out`); false at
// the end.
bool next_key(TdIter *it, Ref &out) {
  if (it->single) {
    if (it->i++ > 0) return false;
    out = Ref::borrow(it->single);
    return true;
  }
  // The size is read afresh each time, so a list that shrinks meanwhile ends the walk early
  // instead of being read past its end.
  if (!it->seq || it->i >= PyList_GET_SIZE(it->seq)) return false;
  out = Ref::borrow(PyList_GET_ITEM(it->seq, it->i++));
  return true;
}

// d[key] when `key in d`: null with `found` false when absent.  A plain
// dict answers both with one lookup.
Ref entry_if_present(PyObject *d, PyObject *key, bool plain, bool &found) {
  // `found` is also false after a failed lookup, so callers test the error indicator before they
  // trust it.
  found = false;
  if (plain) {
    PyObject *v = PyDict_GetItemWithError(d, key);
    found = v != nullptr;
    return Ref::borrow(v);
  }
  // Asking `in` first means an overridden `__getitem__` is not called for an absent key.
  const int has = PySequence_Contains(d, key);
  if (has <= 0) return Ref();
  found = true;
  return Ref(PyObject_GetItem(d, key));
}

PyObject *product(TdIter *it, PyObject *coefficient, PyObject *key) {
  Ref value = value_at(it->td, key, it->plain_td);
  // The coefficient is the left operand, so its type normally gets the first say in the
  // multiplication.
  return value ? PyNumber_Multiply(coefficient, value.get()) : nullptr;
}

PyObject *step(TdIter *it) {
  // Only an entry without a partner loops again. A null result without an error set means the end,
  // with one a failure.
  for (;;) {
    Ref key;
    switch (it->mode) {
      case IterMode::Items: {
        if (!next_key(it, key)) return nullptr;
        Ref value = value_at(it->td, key.get(), it->plain_td);
        return value ? PyTuple_Pack(2, key.get(), value.get()) : nullptr;
      }
      case IterMode::Values:
        if (!next_key(it, key)) return nullptr;
        return value_at(it->td, key.get(), it->plain_td).release();
      case IterMode::ProdSelect: {
        if (!next_key(it, key)) return nullptr;
        bool found;
        Ref coefficient = entry_if_present(it->d, key.get(), it->plain_d, found);
        if (PyErr_Occurred()) return nullptr;
        // Selected keys without a coefficient add nothing: keys a and b with d = {a: 2} yield just
        // 2 * td[a].
        if (!found) continue;
        return product(it, coefficient.get(), key.get());
      }
      case IterMode::ViewKeys:
        return PyIter_Next(it->seq);
      case IterMode::ViewValues:
        key.reset(PyIter_Next(it->seq));
        return key ? value_at(it->td, key.get(), it->plain_td).release() : nullptr;
      case IterMode::ProdDict: {
        Ref pair(PyIter_Next(it->seq));
        if (!pair) return nullptr;
        PyObject *k, *c;
        // `k` and `c` are borrowed from `pair`, which lives until the product is made. Anything
        // but an exact pair goes through the checked unpacking, which raises if it does not fit.
        if (PyTuple_CheckExact(pair.get()) && PyTuple_GET_SIZE(pair.get()) == 2) {
          k = PyTuple_GET_ITEM(pair.get(), 0);
          c = PyTuple_GET_ITEM(pair.get(), 1);
        } else if (!PyArg_UnpackTuple(pair.get(), "items", 2, 2, &k, &c)) {
          return nullptr;
        }
        bool found;
        Ref value = entry_if_present(it->td, k, it->plain_td, found);
        if (PyErr_Occurred()) return nullptr;
        if (!found) continue;
        return PyNumber_Multiply(c, value.get());
      }
      case IterMode::ProdList: {
        if (it->i >= PyList_GET_SIZE(it->seq)) return nullptr;
        Ref member = Ref::borrow(PyList_GET_ITEM(it->seq, it->i));
        // The position itself is the key: [3, 4, 5] against a tupledict with keys 0 and 2 yields 3
        // * td[0] and 5 * td[2], and position 1 is skipped.
        Ref index(PyLong_FromSsize_t(it->i++));
        if (!index) return nullptr;
        bool found;
        Ref value = entry_if_present(it->td, index.get(), it->plain_td, found);
        if (PyErr_Occurred()) return nullptr;
        if (!found) continue;
        return PyNumber_Multiply(member.get(), value.get());
      }
    }
    return nullptr;
  }
}

PyObject *iternext(PyObject *o) {
  auto *it = reinterpret_cast<TdIter *>(o);
  if (it->done) return nullptr;
  if (!it->started) {
    // Set before start() runs, so neither the warning nor the selection can happen twice. If
    // start() fails, its error is raised once and later calls simply report the end.
    it->started = true;
    if (!start(it)) {
      it->done = true;
      drop(it);
      return nullptr;
    }
  }
  PyObject *r = step(it);
  if (!r && !PyErr_Occurred()) {
    it->done = true;
    drop(it);
  }
  return r;
}

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(clear)},
    {Py_tp_iter, reinterpret_cast<void *>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void *>(iternext)},
    {0, nullptr},
};

// Python code cannot instantiate the type, since step() relies on fields that only new_iterator()
// fills in.
PyType_Spec kSpec = {
    "vivazade.tupledict_iterator",
    sizeof(TdIter),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

}  // namespace

// Repeated calls keep the existing type. It must have succeeded before new_iterator(), which uses
// the stored type unchecked.
bool init_iterator_type() {
  ContainersState &s = state();
  if (s.iterator_type) return true;
  s.iterator_type = reinterpret_cast<PyTypeObject *>(
      PyType_FromModuleAndSpec(vz::module(), &kSpec, nullptr));
  return s.iterator_type != nullptr;
}

Ref new_iterator(IterMode mode, PyObject *td, PyObject *vals, PyObject *d, const char *warning) {
  auto *it = PyObject_GC_New(TdIter, state().iterator_type);
  if (!it) return Ref();
  it->mode = mode;
  it->started = false;
  it->done = false;
  it->plain_td = false;
  it->plain_d = false;
  it->warning = warning;
  it->i = 0;
  it->td = Py_NewRef(td);
  it->vals = Py_XNewRef(vals);
  it->d = Py_XNewRef(d);
  it->seq = nullptr;
  it->single = nullptr;
  // Tracked last: PyObject_GC_New does not zero the fields, and traverse() would follow garbage
  // pointers if a collection came before they were set.
  PyObject_GC_Track(it);
  return Ref(reinterpret_cast<PyObject *>(it));
}

}  // namespace vz::containers
