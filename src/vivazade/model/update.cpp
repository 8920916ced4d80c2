// Deferred removal and update: remove only marks handles; update places the
// handles added in the cycle, sends each pending deletion with the position
// the element had before the update, drops and renumbers, and then updates
// the solver model.
#include <climits>
#include <utility>
#include <vector>

#include "elements/fieldslot.hpp"
#include "elements/state.hpp"
#include "model/docs.hpp"
#include "model/busy.hpp"
#include "model/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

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
  if (k == elements::kVar) return put(self, fields().delvars, Py_True);
  if (k == elements::kConstr) return put(self, fields().delconstrs, Py_True);
  return true;
}

int instance_of_global(PyObject *obj, const char *name) {
  return is_instance_of_bound_global(obj, name);
}

bool remove_items(PyObject *self, PyObject *items);

bool remove_each(PyObject *self, PyObject *iterable) {
  Ref it(PyObject_GetIter(iterable));
  if (!it) return false;
  while (Ref member{PyIter_Next(it.get())}) {
    if (!remove_items(self, member.get())) return false;
  }
  return !PyErr_Occurred();
}

bool remove_items(PyObject *self, PyObject *items) {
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

// Index fields read and written without a Python-level call: in their
// inline slot or directly in the instance for the exact handle classes
// (whose classes define nothing of that name), through attribute access for
// any other.
struct Access {
  bool direct[kNumKinds] = {};
  mutable elements::FieldSlot slots[kNumKinds];
  // Set once Python code may have run (attribute access through the class,
  // or freeing a field value other than an exact int): slots read before
  // may then no longer be where they were.
  mutable bool ran_code = false;
  void load() {
    for (int k = 0; k < kNumKinds; ++k)
      direct[k] = _PyType_Lookup(elements::handle_type(k), index_name(k)) == nullptr;
  }
  // The inline slot of h's index field, or null.
  PyObject **slot(PyObject *h, int k) const {
    if (!direct[k]) return nullptr;
    if (PyObject **p = slots[k].slot(h)) return p;
    if (elements::exact_kind(h) == k && slots[k].learn(elements::handle_type(k), h, index_name(k)))
      return slots[k].slot(h);
    return nullptr;
  }
  bool write(PyObject *h, int k, long value) const {
    Ref v(PyLong_FromLong(value));
    return v && write_obj(h, k, v.get());
  }
  bool write_obj(PyObject *h, int k, PyObject *v) const {
    if (PyObject **p = slot(h, k)) {
      PyObject *old = *p;
      *p = Py_NewRef(v);
      if (!PyLong_CheckExact(old)) ran_code = true;
      Py_DECREF(old);
      return true;
    }
    ran_code = true;
    if (direct[k] && elements::exact_kind(h) == k)
      return PyObject_GenericSetAttr(h, index_name(k), v) == 0;
    return PyObject_SetAttr(h, index_name(k), v) == 0;
  }
};

// The index states of one list, read once (values only: the walk that
// renumbers hands the int objects on itself).
struct States {
  long *st = nullptr;
  // Where a state was read from an inline slot holding an exact int: the
  // slot, valid while no Python code has run (Access::ran_code).
  PyObject ***slot = nullptr;
  Py_ssize_t n = 0, from = 0;  // states read for list indices from..n-1
  Py_ssize_t nslot = 0;        // entries of slot
  bool compact = false;
  ~States() {
    PyMem_Free(st);
    PyMem_Free(slot);
  }
};

// The index field of `h` as a new reference.
PyObject *read_index(const Access &acc, PyObject *h, int k) {
  if (PyObject **p = acc.slot(h, k)) return Py_NewRef(*p);
  acc.ran_code = true;
  return acc.direct[k] && elements::exact_kind(h) == k
             ? _PyObject_GenericGetAttrWithDict(h, index_name(k), nullptr, 0)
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
  if (out.from == 0) {  // a full read, for a compaction: keep the slots
    out.slot = static_cast<PyObject ***>(PyMem_Malloc(out.n * sizeof(PyObject **)));
    if (!out.slot) {
      PyErr_NoMemory();
      return false;
    }
    out.nslot = out.n;
  }
  PyObject **items = reinterpret_cast<PyListObject *>(list)->ob_item;
  const elements::FieldSlot &fs = acc.slots[k];
  for (Py_ssize_t i = out.from; i < out.n; ++i) {
    // A walk over scattered objects: ask for each one's memory ahead.
    if (i + 24 < out.n) elements::FieldSlot::prefetch_instance(items[i + 24]);
    if (i + 12 < out.n) fs.prefetch_values(items[i + 12]);
    if (i + 6 < out.n) fs.prefetch_value(items[i + 6]);
    PyObject *h = items[i];
    PyObject **p = acc.slot(h, k);
    if (p && !PyLong_CheckExact(*p)) p = nullptr;
    if (i < out.nslot) out.slot[i] = p;
    if (p) {
      out.st[i] = PyLong_AsLong(*p);
    } else {
      acc.ran_code = true;  // reading a value other than an exact int may run code
      Py_INCREF(h);
      PyObject *f = read_index(acc, h, k);
      out.st[i] = f ? PyLong_AsLong(f) : -1;
      Py_XDECREF(f);
      Py_DECREF(h);
      if (!f) return false;
      // The code run may have changed the list under the walk.
      if (PyList_GET_SIZE(list) != out.n) {
        if (!PyErr_Occurred())
          PyErr_SetString(PyExc_RuntimeError, "element registry list changed during the update");
        return false;
      }
      items = reinterpret_cast<PyListObject *>(list)->ob_item;
    }
    if (out.st[i] == -1 && PyErr_Occurred()) return false;
  }
  return true;
}

// The int objects a renumbering walk takes off shifted handles, in rising
// value, handed on to the handle that moves onto that position: most kept
// handles then change their field without an int being made or freed.
// At most one entry per handle dropped so far is waiting at any time.
class IntQueue {
 public:
  explicit IntQueue(Py_ssize_t cap) : cap_(cap + 2) {}
  ~IntQueue() {
    for (; size_; --size_, head_ = next(head_)) Py_DECREF(buf_[head_].obj);
    PyMem_Free(buf_);
  }
  bool init() {
    buf_ = static_cast<Entry *>(PyMem_Malloc(cap_ * sizeof(Entry)));
    if (!buf_) PyErr_NoMemory();
    return buf_ != nullptr;
  }
  // Takes over `obj`, an int of value `value`.
  void push(PyObject *obj, Py_ssize_t value) {
    if (size_ == cap_) {  // cannot happen while the bound holds; keep it safe
      Py_DECREF(obj);
      return;
    }
    Py_ssize_t at = head_ + size_++;
    buf_[at >= cap_ ? at - cap_ : at] = {obj, value};
  }
  // A new reference to an int of value `value`.
  PyObject *take(Py_ssize_t value) {
    while (size_ && buf_[head_].value < value) {
      Py_DECREF(buf_[head_].obj);
      head_ = next(head_);
      --size_;
    }
    if (size_ && buf_[head_].value == value) {
      PyObject *o = buf_[head_].obj;
      head_ = next(head_);
      --size_;
      return o;
    }
    return PyLong_FromSsize_t(value);
  }

 private:
  Py_ssize_t next(Py_ssize_t at) const { return at + 1 == cap_ ? 0 : at + 1; }
  struct Entry {
    PyObject *obj;
    Py_ssize_t value;
  };
  Entry *buf_ = nullptr;
  Py_ssize_t cap_, head_ = 0, size_ = 0;
};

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
  IntQueue ints(dropped);
  std::vector<PyObject *> gone;  // references the list held, released after the walk
  // While the walk moves the handles the list is not whole, so nothing that
  // may run Python code happens inside it: a field reached only through
  // attribute access is written afterwards, and a field value other than an
  // exact int is released afterwards.
  std::vector<std::pair<PyObject *, Py_ssize_t>> later;  // (handle, position), owned
  std::vector<PyObject *> freed;                         // old field values, owned
  if (!ints.init()) return false;
  try {
    gone.reserve(static_cast<size_t>(dropped));
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  PyObject **items = reinterpret_cast<PyListObject *>(lst)->ob_item;
  bool ok = true;
  Py_ssize_t to = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i + 16 < st.nslot && st.slot[i + 16]) __builtin_prefetch(st.slot[i + 16], 1);
    PyObject *h = items[i];
    if (st.st[i] == -2) {
      gone.push_back(h);
      continue;
    }
    items[to] = h;
    if (ok && renumber && st.st[i] != to) {
      PyObject **p = i < st.nslot ? st.slot[i] : nullptr;
      PyObject **q = acc.slot(h, k);  // checked afresh: the one read may be stale
      if (p && p == q && PyLong_CheckExact(*p) && !acc.ran_code && st.st[i] == i) {
        // Straight from slot to queue to slot: no reference counting.
        PyObject *v = ints.take(to);
        if (!v) {
          ok = false;
        } else {
          ints.push(*p, i);
          *p = v;
        }
        ++to;
        continue;
      }
      if (!q) {
        try {
          later.emplace_back(h, to);
          Py_INCREF(h);
        } catch (...) {
          PyErr_NoMemory();
          ok = false;
        }
        ++to;
        continue;
      }
      // The int this handle gives up serves the handle that moves onto its
      // position later in the walk.
      if (st.st[i] == i && PyLong_CheckExact(*q) && PyLong_AsSsize_t(*q) == i)
        ints.push(Py_NewRef(*q), i);
      PyObject *v = ok ? ints.take(to) : nullptr;
      if (!v) {
        ok = false;
      } else if (PyLong_CheckExact(*q)) {
        Py_SETREF(*q, v);  // an exact int is freed without running code
      } else {
        try {
          freed.push_back(*q);
          *q = v;
        } catch (...) {
          PyErr_NoMemory();
          Py_DECREF(v);
          ok = false;
        }
      }
    }
    ++to;
  }
  // The vacated tail held no references of its own: cut it off.
  for (Py_ssize_t i = to; i < n; ++i) items[i] = nullptr;
  if (PyList_SetSlice(lst, to, n, nullptr) < 0) ok = false;
  if (!later.empty() || !freed.empty()) acc.ran_code = true;
  for (auto &[h, pos] : later)
    if (ok && !acc.write(h, k, static_cast<long>(pos))) ok = false;
  for (auto &[h, pos] : later) Py_DECREF(h);
  for (PyObject *o : freed) Py_DECREF(o);
  for (PyObject *h : gone) Py_DECREF(h);
  return ok;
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
  States st[kNumKinds];
  long live[2] = {0, 0};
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
      st[k].compact = pending;
      from = pending ? 0 : live[k];
    }
    if (!read_states(acc, l.list[k], k, from, st[k])) return false;
    for (Py_ssize_t i = st[k].from; i < st[k].n; ++i) {
      const long s = st[k].st[i];
      if (k >= elements::kSOS && s <= -2) st[k].compact = true;
      if (s >= -2) continue;
      const long p = -s - 3;
      if (p >= st[k].n + (k == elements::kVar ? newranges : 0) || p > INT_MAX) {
        Ref text(PyUnicode_FromFormat(
            "%s at position %ld is marked for removal, but the model has only %zd",
            elements::kind_info(k).name, p, st[k].n));
        if (text) raise_velrix(VRX_ERROR_INTERNAL, text.get());
        return false;
      }
    }
  }

  // While the model solves, only an update with nothing to place or remove
  // here goes on: the library serves it when it has nothing queued either.
  if (has_pending(st, live, newranges) && refuse_busy(solver_model)) return false;

  // Range slack columns come after every variable added in this cycle.
  if (newranges > 0) {
    PyObject *vars = l.list[elements::kVar];
    for (long r = 0; r < newranges; ++r) {
      Ref h(elements::new_handle(elements::kVar, cmodel.get(), -1L));
      if (!h || PyList_Append(vars, h.get()) < 0) return false;
    }
    // Their states: not yet added, placed below.
    long *grown = static_cast<long *>(
        PyMem_Realloc(st[elements::kVar].st, (st[elements::kVar].n + newranges) * sizeof(long)));
    if (!grown) {
      PyErr_NoMemory();
      return false;
    }
    st[elements::kVar].st = grown;
    for (long r = 0; r < newranges; ++r) grown[st[elements::kVar].n + r] = -1;
    st[elements::kVar].n += newranges;
  }
  if (!put_long(self, fields().newranges, 0)) return false;

  for (int k = elements::kVar; k <= elements::kConstr; ++k) {
    if (!l.list[k]) continue;
    States &s = st[k];
    for (Py_ssize_t i = live[k] < 0 ? 0 : live[k]; i < s.n; ++i) {
      if (s.st[i] >= -1 && s.st[i] != i) {
        if (!acc.write(PyList_GET_ITEM(l.list[k], i), k, static_cast<long>(i))) return false;
        s.st[i] = i;
      }
    }
    if (s.compact) {
      Ref list = l.held[k];
      if (!compact(self, cmodel.get(), acc, k, list, s, true)) return false;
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
  if (int rc = VRXupdatemodel(m)) {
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

PyMethodDef remove_def = VZ_METHOD("remove", remove_m, docs::remove);
PyMethodDef removeone_def = VZ_METHOD("_removeone", removeone_m, nullptr);
PyMethodDef update_def = VZ_METHOD("update", update_m, docs::update);

}  // namespace

namespace detail {

void add_update_members(ClassBuilder &cls) {
  cls.method(&remove_def).method(&removeone_def).method(&update_def);
}

}  // namespace detail

}  // namespace vz::model
