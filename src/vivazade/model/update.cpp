// Deferred removal and update: remove only marks handles; update places the
// handles added in the cycle, sends each pending deletion with the position
// the element had before the update, drops and renumbers, and then updates
// the solver model.
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "elements/state.hpp"
#include "model/docs.hpp"
#include "model/busy.hpp"
#include "model/model.hpp"
#include "model/removals.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/libcallback.hpp"
#include "toolkit/module.hpp"
#include "toolkit/watch.hpp"

namespace vz::model {

using namespace detail;
using elements::kNumKinds;

namespace {

using DelFn = int (*)(VRXmodel *, int, int *);
const DelFn kDelete[kNumKinds] = {VRXdelvars, VRXdelconstrs, VRXdelsos, VRXdelqconstrs,
                                  VRXdelgenconstrs};

const char *const kNotExisting[kNumKinds] = {
    "Tried to remove a variable that does not exist",
    "Tried to remove a constraint that does not exist",
    "Tried to remove an SOS that does not exist",
    "Tried to remove a quadratic constraint that does not exist",
    "Tried to remove a general constraint that does not exist"};

PyObject *index_name(int k) { return elements::names().index[k]; }

// The index state of a handle (its raw field).
bool state_of(PyObject *h, int k, long *out) {
  Ref f(PyObject_GetAttr(h, index_name(k)));
  if (!f) return false;
  *out = PyLong_AsLong(f.get());
  return !(*out == -1 && PyErr_Occurred());
}

bool set_state(PyObject *h, int k, long value) {
  Ref v(PyLong_FromLong(value));
  if (!v) return false;
  if (elements::exact_kind(h) == k) return elements::store_field(h, index_name(k), v.get());
  return PyObject_SetAttr(h, index_name(k), v.get()) == 0;
}

int handle_kind(PyObject *item) {
  if (const int k = elements::exact_kind(item); k >= 0) return k;
  for (int k = 0; k < kNumKinds; ++k) {
    int r = PyObject_IsInstance(item, reinterpret_cast<PyObject *>(elements::handle_type(k)));
    if (r) return r < 0 ? -2 : k;
  }
  return -1;
}

bool remove_one(PyObject *self, PyObject *item) {
  const int k = handle_kind(item);
  if (k == -2) return false;
  if (k < 0) {
    raise_velrix(-1, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr");
    return false;
  }
  Ref theirs(PyObject_GetAttr(item, fields().cmodel));
  Ref mine(theirs ? PyObject_GetAttr(self, fields().cmodel) : nullptr);
  if (!mine) return false;
  int same = PyObject_RichCompareBool(theirs.get(), mine.get(), Py_EQ);
  if (same < 0) return false;
  if (!same) {
    raise_velrix(-1, "Item to be removed is not in model");
    return false;
  }
  long s;
  if (!state_of(item, k, &s)) return false;
  if (s < INT_MIN || s > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  if (s == -1) {
    raise_velrix(-1, kNotExisting[k]);
    return false;
  }
  if (s < -1) return true;
  if (!set_state(item, k, -s - 3)) return false;
  if (k <= elements::kConstr) {
    VRXmodel *m;
    if (get_ptr(mine.get(), &m))
      removals::note(m, item, k, -s - 3);
    else
      PyErr_Clear();  // not noted: the update finds it by its walk
  }
  if (k == elements::kVar) return put(self, fields().delvars, Py_True);
  if (k == elements::kConstr) return put(self, fields().delconstrs, Py_True);
  return true;
}

int instance_of_global(PyObject *obj, const char *name) {
  return is_instance_of_bound_global(obj, name);
}

bool remove_items(PyObject *self, PyObject *items);

bool remove_each(PyObject *self, PyObject *iterable) {
  if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) {
    // As a list iterator goes (a list may change under the walk: its
    // length is read afresh each step).
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(iterable); ++i) {
      Ref member(Py_NewRef(PySequence_Fast_GET_ITEM(iterable, i)));
      if (!remove_items(self, member.get())) return false;
    }
    return true;
  }
  Ref it(PyObject_GetIter(iterable));
  if (!it) return false;
  while (Ref member{PyIter_Next(it.get())}) {
    if (!remove_items(self, member.get())) return false;
  }
  return !PyErr_Occurred();
}

bool remove_items(PyObject *self, PyObject *items) {
  // A handle of exactly one of the handle classes is none of the
  // containers below.
  if (elements::exact_kind(items) >= 0) return remove_one(self, items);
  if (PyList_Check(items) || PyTuple_Check(items)) return remove_each(self, items);
  if (PyDict_Check(items)) {
    Ref values(PyDict_CheckExact(items) ? PyDict_Values(items)
                                        : PyObject_CallMethod(items, "values", nullptr));
    return values && remove_each(self, values.get());
  }
  static const struct {
    const char *cls;
    const char *field;
  } kMatrix[] = {{"MConstr", "_constrarr"},
                 {"MQConstr", "_qconstrarr"},
                 {"MVar", "_vararr"},
                 {"MGenConstr", "_constrarr"}};
  for (const auto &m : kMatrix) {
    int r = instance_of_global(items, m.cls);
    if (r < 0) return false;
    if (!r) continue;
    Ref arr(PyObject_GetAttrString(items, m.field));
    Ref flat(arr ? PyObject_GetAttrString(arr.get(), "flat") : nullptr);
    return flat && remove_each(self, flat.get());
  }
  return remove_one(self, items);
}

PyObject *remove_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"self", "items"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_fields()) return nullptr;
  return remove_items(a[0], a[1]) ? none() : nullptr;
}

PyObject *removeone_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_removeone", {"self", "item"});
  PyObject *a[2];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_fields()) return nullptr;
  return remove_one(a[0], a[1]) ? none() : nullptr;
}

// The registry lists of the model (borrowed from `held`), null where unbuilt.
struct Lists {
  Ref held[kNumKinds];
  PyObject *list[kNumKinds] = {};
};

bool load_lists(PyObject *self, Lists &l) {
  for (int k = 0; k < kNumKinds; ++k) {
    l.held[k] = get(self, fields().lists[k]);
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

// Index fields read and written without a Python-level call: for a handle
// of exactly its kind's class, whose namespace defines nothing of the
// field's name, the field is the instance's own storage, which attribute
// storage reads and writes without running code; any other handle goes
// through ordinary attribute access.
struct Access {
  bool direct[kNumKinds] = {};
  void load() {
    for (int k = 0; k < kNumKinds; ++k)
      direct[k] = elements::handle_type(k) &&
                  !watch::type_lookup(elements::handle_type(k), index_name(k));
  }
  bool plain(PyObject *h, int k) const { return direct[k] && elements::exact_kind(h) == k; }
  bool write(PyObject *h, int k, long value) const {
    Ref v(PyLong_FromLong(value));
    return v && write_obj(h, k, v.get());
  }
  bool write_obj(PyObject *h, int k, PyObject *v) const {
    if (plain(h, k)) return PyObject_GenericSetAttr(h, index_name(k), v) == 0;
    return PyObject_SetAttr(h, index_name(k), v) == 0;
  }
};

// The index states of one list, read once.
struct States {
  long *st = nullptr;
  Py_ssize_t n = 0, from = 0;  // states read for list indices from..n-1
  bool compact = false;
  ~States() { PyMem_Free(st); }
};

// The index field of `h` as a new reference.
PyObject *read_index(const Access &acc, PyObject *h, int k) {
  return acc.plain(h, k) ? PyObject_GenericGetAttr(h, index_name(k))
                         : PyObject_GetAttr(h, index_name(k));
}

bool read_states(const Access &acc, PyObject *list, int k, Py_ssize_t from, States &out) {
  out.n = PyList_GET_SIZE(list);
  out.from = from < 0 ? 0 : (from > out.n ? out.n : from);
  if (out.from == out.n) return true;  // nothing to read: no buffer
  out.st = static_cast<long *>(PyMem_Malloc((out.n ? out.n : 1) * sizeof(long)));
  if (!out.st) {
    PyErr_NoMemory();
    return false;
  }
  for (Py_ssize_t i = out.from; i < out.n; ++i) {
    PyObject *h = PyList_GET_ITEM(list, i);
    const bool plain = acc.plain(h, k);
    Ref held = Ref::borrow(h);
    Ref f(read_index(acc, h, k));
    if (!f) return false;
    // An exact int read from the instance's own storage ran no code; any
    // other read or conversion may have changed the list under the walk.
    const bool quiet = plain && PyLong_CheckExact(f.get());
    out.st[i] = PyLong_AsLong(f.get());
    if (out.st[i] == -1 && PyErr_Occurred()) return false;
    if (!quiet && PyList_GET_SIZE(list) != out.n) {
      PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
      return false;
    }
  }
  return true;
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

// Compaction of one list whose states are all read: one deletion call per
// pending handle, with its position before the update; then one walk that
// moves the kept handles down in place and renumbers them (`renumber`) or
// leaves that to the caller.
bool compact(PyObject *self, PyObject *cmodel, const Access &acc, int k, Ref &list,
             States &st, bool renumber) {
  const Py_ssize_t n = st.n;
  Py_ssize_t dropped = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (st.st[i] == -2) ++dropped;
    if (st.st[i] >= -2) continue;
    ++dropped;
    VRXmodel *m;
    if (!get_ptr(cmodel, &m)) return false;
    int pos = static_cast<int>(-st.st[i] - 3);
    if (int rc = kDelete[k](m, 1, &pos)) {
      raise_velrix(rc, self);
      return false;
    }
    if (i >= PyList_GET_SIZE(list.get())) break;  // shrunk by code run on a write: caught below
    if (!acc.write(PyList_GET_ITEM(list.get(), i), k, -2)) return false;
    st.st[i] = -2;
  }
  if (!dropped) {
    // Nothing to drop (a repeated update after a failed one, say): the kept
    // handles may still need their positions.
    for (Py_ssize_t i = 0; renumber && i < n && i < PyList_GET_SIZE(list.get()); ++i)
      if (st.st[i] != i && !acc.write(PyList_GET_ITEM(list.get(), i), k, static_cast<long>(i)))
        return false;
    return true;
  }
  PyObject *lst = list.get();
  if (PyList_GET_SIZE(lst) != n) {
    PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
    return false;
  }
  std::vector<PyObject *> gone;  // references the list held, released after the walk
  // While the walk moves the handles the list is not whole, so nothing that
  // may run Python code happens inside it: the fields are written
  // afterwards.
  std::vector<std::pair<PyObject *, Py_ssize_t>> later;  // (handle, position), owned
  try {
    gone.reserve(static_cast<size_t>(dropped));
    later.reserve(static_cast<size_t>(renumber ? n - dropped : 0));
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  PyObject **items = PySequence_Fast_ITEMS(lst);
  Py_ssize_t to = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *h = items[i];
    if (st.st[i] == -2) {
      gone.push_back(h);
      continue;
    }
    items[to] = h;
    if (renumber && st.st[i] != to) later.emplace_back(Py_NewRef(h), to);
    ++to;
  }
  drop_tail(lst, items, to);
  bool ok = true;
  for (auto &[h, pos] : later)
    if (ok && !acc.write(h, k, static_cast<long>(pos))) ok = false;
  for (auto &[h, pos] : later) Py_DECREF(h);
  for (PyObject *h : gone) Py_DECREF(h);
  return ok;
}

// The int objects the renumbering walk takes off shifted handles, kept by
// value until the handle that lands on that position takes them over: a
// ring indexed by value, as wide as the span of values in flight (the
// handles dropped so far).  A kept handle then changes its field without an
// int being made or freed.
class IntRing {
 public:
  ~IntRing() {
    for (Py_ssize_t j = 0; buf_ && j <= mask_; ++j) Py_XDECREF(buf_[j].obj);
    PyMem_Free(buf_);
  }
  bool init() {
    buf_ = static_cast<Entry *>(PyMem_Calloc(mask_ + 1, sizeof(Entry)));
    if (!buf_) PyErr_NoMemory();
    return buf_ != nullptr;
  }
  // Takes over `obj`, an exact int of value `value`; `low` is the smallest
  // value still to be asked for.  False (nothing taken over) when the ring
  // cannot grow.
  bool push(PyObject *obj, Py_ssize_t value, Py_ssize_t low) {
    if (value - low > mask_ && !grow(value - low, low)) return false;
    Entry &e = buf_[value & mask_];
    Py_XDECREF(e.obj);  // one never asked for: an exact int, freed without code
    e = {obj, value};
    return true;
  }
  // A new reference to an int of value `value`.
  PyObject *take(Py_ssize_t value) {
    Entry &e = buf_[value & mask_];
    if (e.obj && e.value == value) {
      PyObject *o = e.obj;
      e.obj = nullptr;
      return o;
    }
    return PyLong_FromSsize_t(value);
  }

 private:
  struct Entry {
    PyObject *obj;
    Py_ssize_t value;
  };
  // Widens the ring to hold values from `low` on over `span`; entries below
  // `low` are never asked for again and are let go.
  bool grow(Py_ssize_t span, Py_ssize_t low) {
    Py_ssize_t cap = mask_ + 1;
    while (cap <= span) cap *= 2;
    Entry *b = static_cast<Entry *>(PyMem_Calloc(cap, sizeof(Entry)));
    if (!b) return false;
    for (Py_ssize_t j = 0; j <= mask_; ++j) {
      if (!buf_[j].obj) continue;
      if (buf_[j].value < low)
        Py_DECREF(buf_[j].obj);
      else
        b[buf_[j].value & (cap - 1)] = buf_[j];
    }
    PyMem_Free(buf_);
    buf_ = b;
    mask_ = cap - 1;
    return true;
  }
  Entry *buf_ = nullptr;
  Py_ssize_t mask_ = 63;
};

// A handle's index field as the single-visit walk below reaches it without
// running Python code: the instance's own storage of a handle of exactly
// its kind's class (Access::plain).
struct FieldRef {
  PyObject *h = nullptr;  // borrowed
  PyObject *name = nullptr;

  // Finds the field of `h`; false where only attribute access reaches it.
  bool find(const Access &acc, PyObject *handle, int k) {
    if (!acc.plain(handle, k)) return false;
    h = handle;
    name = index_name(k);
    return true;
  }
  // The field's value, borrowed (the handle holds it); null when absent
  // (no error set).
  PyObject *value() const {
    PyObject *v = PyObject_GenericGetAttr(h, name);
    if (!v) {
      PyErr_Clear();
      return nullptr;
    }
    Py_DECREF(v);
    return v;
  }
  // Takes over `v`; the old value must be an exact int (freeing it runs no
  // code).  False (an error set) only when memory runs out.
  bool set(PyObject *v) const {
    const int r = PyObject_GenericSetAttr(h, name, v);
    Py_DECREF(v);
    return r == 0;
  }
};

// A Var or Constr list with pending removals, walked once: each handle's
// state is read and, for a handle that stays, the position it takes once
// the list is compacted is written in the same visit.  Deletions are only
// recorded.  Nothing in the walk runs Python code, so `undo` can put every
// kept handle back to its state before the walk (a refused update leaves
// nothing changed).  What the walk keeps is proportional to the handles
// dropped or found off their list index, not to the list.
struct Walk {
  using Entry = std::pair<Py_ssize_t, long>;  // list index, state before the walk
  int k = 0;
  PyObject *list = nullptr;   // borrowed from the registry
  Py_ssize_t n = 0;           // list length walked
  Py_ssize_t kept = 0;
  std::vector<Entry> dropped;  // removal pending (below -2) or removed (-2)
  std::vector<Entry> moved;    // kept, but not at their list index before
  bool active = false;         // walked and not yet committed or undone

  // Puts the kept handles of list indices below `stop` back to their states
  // before the walk, last first (so a handle listed twice ends with its
  // first state).
  void undo(const Access &acc, Py_ssize_t stop) {
    if (!active) return;
    active = false;
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    auto d = dropped.rbegin();
    auto m = moved.rbegin();
    for (Py_ssize_t i = stop; i-- > 0;) {
      while (d != dropped.rend() && d->first > i) ++d;
      while (m != moved.rend() && m->first > i) ++m;
      if (d != dropped.rend() && d->first == i) continue;
      const long was = m != moved.rend() && m->first == i ? m->second : static_cast<long>(i);
      if (i >= PyList_GET_SIZE(list)) continue;
      FieldRef f;
      if (!f.find(acc, PyList_GET_ITEM(list, i), k)) continue;
      PyObject *cur = f.value();
      if (!cur || !PyLong_CheckExact(cur) || PyLong_AsLong(cur) == was) continue;
      PyObject *o = PyLong_FromLong(was);
      if (!o || !f.set(o)) PyErr_Clear();
    }
    PyErr_Restore(t, v, tb);
  }
  void undo(const Access &acc) { undo(acc, n); }
};

// Walks `list` (kind k) once; 1 when walked, -1 when a handle can only be
// reached through attribute access (or holds something other than an exact
// int): the walk is then undone and nothing is set; 0 with an error set.
int walk_list(const Access &acc, PyObject *list, int k, Walk &w) {
  w.k = k;
  w.list = list;
  w.n = PyList_GET_SIZE(list);
  IntRing ints;
  if (!ints.init()) return 0;
  const Py_ssize_t n = w.n;
  Py_ssize_t to = 0;
  w.active = true;
  Py_ssize_t i = 0;
  try {
    for (; i < n; ++i) {
      FieldRef f;
      PyObject *v = f.find(acc, PyList_GET_ITEM(list, i), k) ? f.value() : nullptr;
      long s = v && PyLong_CheckExact(v) ? PyLong_AsLong(v) : -1;
      if (!v || !PyLong_CheckExact(v) || (s == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        w.undo(acc, i);
        return -1;
      }
      if (s < -1) {
        w.dropped.emplace_back(i, s);
        continue;
      }
      if (s != i) w.moved.emplace_back(i, s);
      if (s != to) {
        // The int this handle gives up serves the handle that moves onto
        // its position later in the walk.
        PyObject *nv = ints.take(to);
        if (s == i && !ints.push(Py_NewRef(v), i, to + 1)) Py_DECREF(v);
        if (!nv || !f.set(nv)) {
          w.undo(acc, i + 1);
          return 0;
        }
      }
      ++to;
    }
  } catch (...) {  // out of memory while recording handle i, before writing it
    w.undo(acc, i);
    PyErr_NoMemory();
    return 0;
  }
  w.kept = to;
  return 1;
}

// References released when an update returns, after everything else.
struct Released {
  std::vector<PyObject *> refs;
  ~Released() {
    for (PyObject *o : refs) Py_DECREF(o);
  }
};

// Sends the recorded deletions of a walked list, each with the position the
// element had before the update, marking each deleted handle removed; then
// drops them from the list in place.  A refused deletion undoes the walk's
// renumbering (the handles deleted before it stay removed, the list keeps
// them until the next update) and raises.  Without `send` the deletions
// went to the library before the walk: the handles are only marked removed.
bool commit_walk(PyObject *self, PyObject *cmodel, const Access &acc, Walk &w,
                 std::vector<PyObject *> &gone, bool send = true) {
  if (PyList_GET_SIZE(w.list) != w.n) {  // code run since the walk changed the list
    w.undo(acc);
    PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
    return false;
  }
  try {
    gone.reserve(gone.size() + w.dropped.size());
  } catch (...) {
    w.undo(acc);
    PyErr_NoMemory();
    return false;
  }
  for (auto &[i, s] : w.dropped) {
    if (s == -2) continue;
    VRXmodel *m;
    if (!get_ptr(cmodel, &m)) {
      w.undo(acc);
      return false;
    }
    int pos = static_cast<int>(-s - 3);
    if (int rc = send ? kDelete[w.k](m, 1, &pos) : 0) {
      w.undo(acc);
      raise_velrix(rc, self);
      return false;
    }
    FieldRef f;
    PyObject *cur = f.find(acc, PyList_GET_ITEM(w.list, i), w.k) ? f.value() : nullptr;
    PyObject *minus2 = cur && PyLong_CheckExact(cur) ? PyLong_FromLong(-2) : nullptr;
    if (!minus2 || !f.set(minus2)) {
      // Cannot happen after the walk found the field; keep it safe.
      w.undo(acc);
      if (!PyErr_Occurred())
        PyErr_SetString(PyExc_RuntimeError, "element registry changed during the update");
      return false;
    }
    s = -2;
  }
  w.active = false;
  if (w.dropped.empty()) return true;
  // Move the kept handles down over the dropped ones, a run at a time; the
  // list's references to the dropped handles go to `gone`, released by the
  // caller once nothing is half done (freeing a handle may run code).
  PyObject **items = PySequence_Fast_ITEMS(w.list);
  Py_ssize_t to = w.dropped.front().first;
  for (size_t j = 0; j < w.dropped.size(); ++j) {
    const Py_ssize_t at = w.dropped[j].first;
    gone.push_back(items[at]);
    const Py_ssize_t end = j + 1 < w.dropped.size() ? w.dropped[j + 1].first : w.n;
    std::memmove(items + to, items + at + 1, (end - at - 1) * sizeof(PyObject *));
    to += end - at - 1;
  }
  drop_tail(w.list, items, to);
  return true;
}

// The update of a large model whose removals were all noted by `remove`
// (model/removals.hpp) sends those deletions first, then runs the library's
// update on a thread of its own while this thread walks the lists: the two
// touch nothing in common (the library's update calls back into nothing and
// touches no Python object; the walk calls into nothing).
//
// Lists with pending removals at least this long together take that path.
Py_ssize_t g_overlap_from = 100000;
// Test hooks: the worker thread "cannot be started"; how often each path ran.
bool g_no_thread = false;
long g_overlapped = 0, g_rebased = 0, g_inline = 0;

// The library's update, on a thread of its own when one can be started.
class UpdateWorker {
 public:
  UpdateWorker() = default;
  UpdateWorker(const UpdateWorker &) = delete;
  UpdateWorker &operator=(const UpdateWorker &) = delete;
  ~UpdateWorker() {
    if (thread_.joinable()) thread_.join();
  }
  void start(VRXmodel *m) {
    if (g_no_thread) return;
    try {
      thread_ = std::thread([this, m] { rc_ = VRXupdatemodel(m); });
    } catch (...) {  // no thread: finish() runs it here
    }
  }
  // The update's result; run here when no thread was started.
  int finish(VRXmodel *m) {
    if (!thread_.joinable()) {
      ++g_inline;
      return VRXupdatemodel(m);
    }
    thread_.join();
    return rc_;
  }

 private:
  std::thread thread_;
  int rc_ = 0;
};

// The positions the noted removals stand for, per list in rising order,
// when every noted handle still stands at the list index its state names,
// holds that state in its own storage, and belongs to a list with removals
// pending; false otherwise (the update walks first, as for small models).
bool noted_positions(const removals::Taken &t, const Access &acc, const Lists &l,
                     const bool flagged[2], std::vector<int> pos[2]) {
  if (!t.complete || t.list.empty()) return false;
  try {
    for (const removals::Removal &r : t.list) {
      if (r.kind < elements::kVar || r.kind > elements::kConstr || !flagged[r.kind])
        return false;
      PyObject *list = l.list[r.kind];
      const long p = -r.state - 3;
      if (p < 0 || p >= PyList_GET_SIZE(list) || p > INT_MAX ||
          PyList_GET_ITEM(list, p) != r.handle)
        return false;
      FieldRef f;
      PyObject *v = f.find(acc, r.handle, r.kind) ? f.value() : nullptr;
      if (!v || !PyLong_CheckExact(v)) return false;
      int overflow = 0;
      if (PyLong_AsLongAndOverflow(v, &overflow) != r.state || overflow) return false;
      pos[r.kind].push_back(static_cast<int>(p));
    }
  } catch (...) {  // no room for the positions
    return false;
  }
  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    std::sort(pos[k].begin(), pos[k].end());  // a handle noted twice stands once
    pos[k].erase(std::unique(pos[k].begin(), pos[k].end()), pos[k].end());
  }
  return true;
}

// Marks the noted handles whose deletion went to the library before
// `kind`'s `count`-th removed (-2): the next update drops them without a
// call.  Their fields are plain fields holding ints (noted_positions).
void mark_sent(const Access &acc, const Lists &l, const std::vector<int> pos[2], int kind,
               size_t count) {
  for (int k = elements::kVar; k <= kind; ++k)
    for (size_t j = 0; j < pos[k].size() && (k < kind || j < count); ++j)
      if (!acc.write(PyList_GET_ITEM(l.list[k], pos[k][j]), k, -2)) PyErr_Clear();
}

// After the library's update applied the noted deletions, while the lists
// still hold handles it had no deletion for (a pending state written
// straight into a field, not by `remove`): makes list `k` stand for the
// updated library, with those handles still pending.  The noted handles
// become removed (-2); a pending handle names its element's position after
// the update (removed too when that element is gone already); every other
// handle gets its position after the update.  The plain update then
// finishes the work.
bool rebase(const Access &acc, PyObject *list, int k, const std::vector<int> &noted) {
  States st;
  if (!read_states(acc, list, k, 0, st)) return false;
  std::vector<Py_ssize_t> gone;  // positions the update removed, rising
  try {
    for (Py_ssize_t i = 0; i < st.n; ++i) {
      const bool was_noted = std::binary_search(noted.begin(), noted.end(), i);
      if (st.st[i] == -2 || (was_noted && st.st[i] == -i - 3)) gone.push_back(i);
    }
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  Py_ssize_t to = 0;
  for (Py_ssize_t i = 0; i < st.n; ++i) {
    if (PyList_GET_SIZE(list) != st.n) {
      PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
      return false;
    }
    Ref h = Ref::borrow(PyList_GET_ITEM(list, i));
    const long s = st.st[i];
    long now;
    if (s == -2) continue;
    if (s == -i - 3 && std::binary_search(noted.begin(), noted.end(), i)) {
      now = -2;
    } else if (s < -2) {
      const Py_ssize_t p = -s - 3;
      if (p >= st.n) {  // names no element: the plain update refuses it
        ++to;
        continue;
      }
      const auto below = std::lower_bound(gone.begin(), gone.end(), p);
      if (below != gone.end() && *below == p) {
        now = -2;  // its element went with the update
      } else {
        now = -(p - (below - gone.begin())) - 3;
        ++to;  // still in the library until the plain update deletes it
      }
    } else {
      now = to++;
    }
    if (now != s && !acc.write(h.get(), k, now)) return false;
  }
  return true;
}

// Sends the noted deletions, then walks the lists with removals pending
// while the library updates.  1 when both are done and the walks match the
// noted removals (the caller commits the walks, sending nothing); 0 when the
// library's update went through but the walks found more to do: the lists
// then stand for the updated library, the rest pending (rebase), and the
// caller runs the plain update; -1 with an error set, the registry standing
// for the library as it is (a deletion sent, or the whole update, refused:
// the handles whose deletion went through become removed).
int overlapped_update(PyObject *self, VRXmodel *m, const Access &acc, const Lists &l,
                      const bool flagged[2], const std::vector<int> noted[2], Walk walks[2]) {
  for (int k = elements::kVar; k <= elements::kConstr; ++k)
    for (size_t j = 0; j < noted[k].size(); ++j) {
      int pos = noted[k][j];
      if (int rc = kDelete[k](m, 1, &pos)) {
        mark_sent(acc, l, noted, k, j);
        raise_velrix(rc, self);
        return -1;
      }
    }
  UpdateWorker worker;
  worker.start(m);
  int walked[2] = {1, 1};
  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    if (!flagged[k]) continue;
    walked[k] = walk_list(acc, l.list[k], k, walks[k]);
    if (walked[k] != 1) break;
  }
  const int rc = worker.finish(m);
  bool matched = walked[0] == 1 && walked[1] == 1;
  for (int k = elements::kVar; matched && k <= elements::kConstr; ++k) {
    size_t pending = 0;
    for (const auto &[i, s] : walks[k].dropped) {
      if (s == -2) continue;
      if (-s - 3 != i || !std::binary_search(noted[k].begin(), noted[k].end(), static_cast<int>(i)))
        matched = false;
      ++pending;
    }
    if (pending != noted[k].size()) matched = false;
  }
  if (rc) {
    walks[0].undo(acc);
    walks[1].undo(acc);
    mark_sent(acc, l, noted, elements::kConstr, noted[elements::kConstr].size());
    raise_velrix(rc, self);
    return -1;
  }
  if (matched) {
    ++g_overlapped;
    return 1;
  }
  ++g_rebased;
  walks[0].undo(acc);
  walks[1].undo(acc);
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);  // a walk's failure, reported once the lists are rebased
  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    if (flagged[k] && !rebase(acc, l.list[k], k, noted[k])) {
      Py_XDECREF(t);
      Py_XDECREF(v);
      Py_XDECREF(tb);
      return -1;
    }
  }
  if (t) {
    PyErr_Restore(t, v, tb);
    return -1;
  }
  return 0;
}

// Whether the registry has handles to place or removals to send.
bool has_pending(const States *st, const long *live, long newranges) {
  if (newranges > 0) return true;
  for (int k = 0; k < kNumKinds; ++k) {
    if (st[k].compact) return true;
    if (k <= elements::kConstr) {
      if (st[k].n > live[k]) return true;
      continue;
    }
    for (Py_ssize_t i = st[k].from; i < st[k].n; ++i)
      if (st[k].st[i] != i) return true;
  }
  return false;
}

bool do_update(PyObject *self) {
  if (!init_fields()) return false;
  Ref cmodel = get(self, fields().cmodel);
  if (!cmodel && PyErr_Occurred()) return false;
  if (!cmodel || cmodel.get() == Py_None) {
    raise_freed();
    return false;
  }
  VRXmodel *solver_model;
  if (!get_ptr(cmodel.get(), &solver_model)) return false;
  // What `remove` noted is used by this update or not at all.
  removals::Taken noted_removals = removals::take(solver_model);
  Lists l;
  if (!load_lists(self, l)) return false;
  Access acc;
  acc.load();
  long newranges;
  if (!get_long(self, fields().newranges, 0, &newranges)) return false;
  if (newranges > 0 && !l.list[elements::kVar]) {
    PyErr_SetString(PyExc_RuntimeError, "range slack columns counted without a registry");
    return false;
  }

  // Read every state the update needs, and check each pending deletion,
  // before anything changes: a refused update leaves nothing half done.
  // A Var or Constr list with pending removals is walked once instead,
  // reading and renumbering together; the walk is undone when the update
  // is refused.
  States st[kNumKinds];
  Released gone;  // declared first: released last
  Walk walks[2];
  struct UndoWalks {
    Walk *w;
    const Access &acc;
    ~UndoWalks() {
      w[0].undo(acc);
      w[1].undo(acc);
    }
  } undo_walks{walks, acc};
  long live[2] = {0, 0};
  bool flagged[2] = {false, false};
  for (int k = 0; k < kNumKinds; ++k) {
    if (!l.list[k]) continue;
    Py_ssize_t from = 0;
    if (k <= elements::kConstr) {
      PyObject *live_name = k == elements::kVar ? fields().livevars : fields().liveconstrs;
      PyObject *del_name = k == elements::kVar ? fields().delvars : fields().delconstrs;
      if (!get_long(self, live_name, 0, &live[k])) return false;
      Ref flag = get(self, del_name);
      int pending = flag ? PyObject_IsTrue(flag.get()) : 0;
      if (pending < 0) return false;
      st[k].compact = flagged[k] = pending;
      if (pending) continue;  // walked below
      from = live[k];
    }
    if (!read_states(acc, l.list[k], k, from, st[k])) return false;
  }
  // The handles of the range slack columns, made (not yet added) before the
  // walks: making objects may run the collector, and so code.
  Ref ranges(PyList_New(newranges > 0 ? newranges : 0));
  if (!ranges) return false;
  for (long r = 0; r < newranges; ++r) {
    PyObject *h = elements::new_handle(elements::kVar, cmodel.get(), -1L);
    if (!h) return false;
    PyList_SET_ITEM(ranges.get(), r, h);
  }
  // A large model whose removals were all noted sends them first and walks
  // its lists while the library updates (overlapped_update).
  std::vector<int> noted[2];
  bool overlap = (flagged[0] || flagged[1]) && newranges <= 0 && !in_library_callback();
  if (overlap) {
    Py_ssize_t length = 0;
    for (int k = elements::kVar; k <= elements::kConstr; ++k)
      if (flagged[k]) length += PyList_GET_SIZE(l.list[k]);
    overlap = length >= g_overlap_from;
  }
  for (int k = elements::kSOS; overlap && k < kNumKinds; ++k)
    for (Py_ssize_t i = st[k].from; overlap && i < st[k].n; ++i)
      if (st[k].st[i] < -1) overlap = false;  // their deletions come after these
  overlap = overlap && noted_positions(noted_removals, acc, l, flagged, noted);
  if (overlap) {
    // Room for every handle the lists may drop, taken before any deletion
    // goes out: once the library has them, dropping the handles must not
    // fail for want of memory (the plain path reserves before sending).
    Py_ssize_t room = 0;
    for (int k = elements::kVar; k <= elements::kConstr; ++k)
      if (flagged[k]) room += PyList_GET_SIZE(l.list[k]);
    try {
      gone.refs.reserve(static_cast<size_t>(room));
    } catch (...) {
      overlap = false;
    }
  }
  // Walked only after every read that may run code.
  bool walked = flagged[0] || flagged[1];
  for (int k = elements::kVar; walked && !overlap && k <= elements::kConstr; ++k) {
    if (!flagged[k]) continue;
    const int r = walk_list(acc, l.list[k], k, walks[k]);
    if (r == 0) return false;
    if (r < 0) {
      // A handle only attribute access reaches: read all states first.
      walks[0].undo(acc);
      walks[1].undo(acc);
      walked = false;
    }
  }
  for (int k = elements::kVar; !walked && k <= elements::kConstr; ++k)
    if (flagged[k] && !read_states(acc, l.list[k], k, 0, st[k])) return false;

  auto bad_position = [&](int k, long p, Py_ssize_t n) {
    if (p < n + (k == elements::kVar ? newranges : 0) && p <= INT_MAX) return false;
    Ref text(PyUnicode_FromFormat(
        "%s at position %ld is marked for removal, but the model has only %zd",
        elements::kind_info(k).name, p, n));
    if (text) raise_velrix(VRX_ERROR_INTERNAL, text.get());
    return true;
  };
  for (int k = 0; k < kNumKinds; ++k) {
    if (!l.list[k]) continue;
    if (walked && k <= elements::kConstr && flagged[k]) {
      for (auto &[i, state] : walks[k].dropped)
        if (state < -2 && bad_position(k, -state - 3, walks[k].n)) return false;
      continue;
    }
    for (Py_ssize_t i = st[k].from; i < st[k].n; ++i) {
      const long s = st[k].st[i];
      if (k >= elements::kSOS && s <= -2) st[k].compact = true;
      if (s < -2 && bad_position(k, -s - 3, st[k].n)) return false;
    }
  }

  // While the model solves, only an update with nothing to place or remove
  // here goes on: the library serves it when it has nothing queued either.
  if (has_pending(st, live, newranges) && refuse_busy(solver_model)) return false;

  if (!l.list[elements::kVar] && !put_long(self, fields().newranges, 0)) return false;
  if (overlap) {
    const int r = overlapped_update(self, solver_model, acc, l, flagged, noted, walks);
    if (r < 0) return false;
    if (r == 0) return do_update(self);  // the rest pending: the plain update finishes
  }
  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    if (!l.list[k]) continue;
    States &s = st[k];
    const bool walk = walked && flagged[k];
    if (walk && !commit_walk(self, cmodel.get(), acc, walks[k], gone.refs, !overlap))
      return false;
    // Range slack columns come after every variable added in this cycle.
    if (k == elements::kVar && newranges > 0) {
      PyObject *vars = l.list[elements::kVar];
      for (long r = 0; r < newranges; ++r) {
        // Placed below; after a walk at once.
        PyObject *h = PyList_GET_ITEM(ranges.get(), r);
        if (walk && !acc.write(h, k, static_cast<long>(PyList_GET_SIZE(vars)))) return false;
        if (PyList_Append(vars, h) < 0) return false;
      }
      if (!walk) {
        long *grown = static_cast<long *>(PyMem_Realloc(s.st, (s.n + newranges) * sizeof(long)));
        if (!grown) {
          PyErr_NoMemory();
          return false;
        }
        s.st = grown;
        for (long r = 0; r < newranges; ++r) grown[s.n + r] = -1;
        s.n += newranges;
      }
    }
    if (k == elements::kVar && !put_long(self, fields().newranges, 0)) return false;
    if (!walk) {
      for (Py_ssize_t i = live[k] < 0 ? 0 : live[k]; i < s.n; ++i) {
        if (s.st[i] >= -1 && s.st[i] != i) {
          if (!acc.write(PyList_GET_ITEM(l.list[k], i), k, static_cast<long>(i))) return false;
          s.st[i] = i;
        }
      }
    }
    if (s.compact) {
      Ref list = l.held[k];
      if (!walk && !compact(self, cmodel.get(), acc, k, list, s, true)) return false;
      PyObject *del_name = k == elements::kVar ? fields().delvars : fields().delconstrs;
      if (!put(self, fields().lists[k], list.get()) || !put(self, del_name, Py_False))
        return false;
      l.held[k] = list;
      l.list[k] = list.get();
    }
    PyObject *live_name = k == elements::kVar ? fields().livevars : fields().liveconstrs;
    if (!put_long(self, live_name, PyList_GET_SIZE(l.list[k]))) return false;
  }

  for (int k = elements::kSOS; k < kNumKinds; ++k) {
    if (!l.list[k]) continue;
    if (st[k].compact) {
      Ref list = l.held[k];
      if (!compact(self, cmodel.get(), acc, k, list, st[k], false)) return false;
      if (!put(self, fields().lists[k], list.get())) return false;
      l.held[k] = list;
      l.list[k] = list.get();
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(l.list[k]); ++i)
      if (!acc.write(PyList_GET_ITEM(l.list[k], i), k, static_cast<long>(i))) return false;
  }

  if (!put_long(self, fields().updatemode, -1)) return false;
  VRXmodel *m;
  if (!get_ptr(cmodel.get(), &m)) return false;
  if (int rc = overlap ? 0 : VRXupdatemodel(m)) {
    raise_velrix(rc, self);
    return false;
  }
  // The registry must stand for exactly the solver's elements.
  static const char *const kCount[] = {"NumVars", "NumConstrs"};
  static const char *const kWhat[] = {"variables", "linear constraints"};
  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    if (!l.list[k]) continue;
    int count = 0;
    VRXgetintattr(m, kCount[k], &count);
    if (count != PyList_GET_SIZE(l.list[k])) {
      Ref text(PyUnicode_FromFormat(
          "The model has %d %s after the update, but its element registry holds %zd", count,
          kWhat[k], PyList_GET_SIZE(l.list[k])));
      if (text) raise_velrix(VRX_ERROR_INTERNAL, text.get());
      return false;
    }
  }
  return true;
}

PyObject *update_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("update", {"self"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return do_update(a[0]) ? none() : nullptr;
}

// _overlapupdates(self, threshold=-1, nothread=-1): a test hook.  Sets the
// list length from which updates overlap the walk with the library's update
// (when `threshold` >= 0) and whether the worker thread "cannot be started"
// (when `nothread` >= 0); answers the threshold before and how often an
// update overlapped, had to finish the plain way, and ran the library's
// update without a thread: (threshold, overlapped, finished plain, no thread).
PyObject *overlapupdates_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_overlapupdates", {"self", "threshold", "nothread"}, 1);
  PyObject *a[3];
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  long threshold = a[1] ? PyLong_AsLong(a[1]) : -1;
  if (threshold == -1 && PyErr_Occurred()) return nullptr;
  long nothread = a[2] ? PyLong_AsLong(a[2]) : -1;
  if (nothread == -1 && PyErr_Occurred()) return nullptr;
  const Py_ssize_t before = g_overlap_from;
  if (threshold >= 0) g_overlap_from = threshold;
  if (nothread >= 0) g_no_thread = nothread != 0;
  return Py_BuildValue("(nlll)", before, g_overlapped, g_rebased, g_inline);
}

PyMethodDef remove_def = VZ_METHOD("remove", remove_m, docs::remove);
PyMethodDef overlapupdates_def = VZ_METHOD("_overlapupdates", overlapupdates_m, nullptr);
PyMethodDef removeone_def = VZ_METHOD("_removeone", removeone_m, nullptr);
PyMethodDef update_def = VZ_METHOD("update", update_m, docs::update);

}  // namespace

namespace detail {

void add_update_members(ClassBuilder &cls) {
  cls.method(&remove_def).method(&removeone_def).method(&update_def);
  cls.method(&overlapupdates_def);
}

}  // namespace detail

}  // namespace vz::model
