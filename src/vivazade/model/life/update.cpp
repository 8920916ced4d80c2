// Model.update, on the calling thread only: one walk per registry list
// reads the index states and renumbers the kept handles, every pending
// position is checked, each pending deletion goes to the library with the
// position the element had before the update, the library updates, and
// the removed handles are cut out of the lists.  A refused update puts
// every kept handle back as it was.
#include <climits>

#include "model/life/busy.hpp"
#include "model/life/docs.hpp"
#include "model/life/model.hpp"
#include "model/life/slots.hpp"
#include "model/life/update_lists.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"

namespace vz::model {

using namespace detail;
using namespace update;
using elements::kConstr;
using elements::kNumKinds;
using elements::kSOS;
using elements::kVar;

namespace {

PyObject *live_name(int k) { return k == kVar ? fields().livevars : fields().liveconstrs; }
PyObject *del_name(int k) { return k == kVar ? fields().delvars : fields().delconstrs; }

// What one update works on, read before anything changes.
struct Cycle {
  PyObject *self;
  Ref cmodel;
  VRXmodel *m = nullptr;
  Lists l;
  const IndexField field[kNumKinds] = {IndexField(0), IndexField(1), IndexField(2), IndexField(3),
                                       IndexField(4)};
  long newranges = 0;
  long live[2] = {0, 0};  // Var and Constr handles placed by the last update
  States st[kNumKinds];
  Ref ranges;  // the handles of the range slack columns to place
};

bool load(Cycle &c) {
  if (!init_fields()) return false;
  c.cmodel = get(c.self, fields().cmodel);
  if (!c.cmodel && PyErr_Occurred()) return false;
  if (!c.cmodel || c.cmodel.get() == Py_None) {
    raise_freed();
    return false;
  }
  if (!get_ptr(c.cmodel.get(), &c.m) || !load_lists(c.self, c.l)) return false;
  if (!get_long(c.self, fields().newranges, 0, &c.newranges)) return false;
  if (c.newranges > 0 && !c.l.list[kVar]) {
    PyErr_SetString(PyExc_RuntimeError, "range slack columns counted without a registry");
    return false;
  }
  return true;
}

// The handles of the range slack columns, made before anything changes:
// making objects may run the collector, and so code.
bool make_range_handles(Cycle &c) {
  c.ranges.reset(PyList_New(c.newranges > 0 ? c.newranges : 0));
  if (!c.ranges) return false;
  for (long r = 0; r < c.newranges; ++r) {
    PyObject *h = elements::new_handle(kVar, c.cmodel.get(), -1L);
    if (!h) return false;
    PyList_SET_ITEM(c.ranges.get(), r, h);
  }
  return true;
}

// Refuses a pending removal that names no element of the model.
bool check_positions(const Cycle &c) {
  for (int k = 0; k < kNumKinds; ++k) {
    const States &s = c.st[k];
    const Py_ssize_t n = s.n + (k == kVar ? c.newranges : 0);
    for (const Py_ssize_t i : s.removed) {
      const long p = -s.state(i) - 3;
      if (s.state(i) == -2 || (p < n && p <= INT_MAX)) continue;
      Ref text(PyUnicode_FromFormat(
          "%s at position %ld is marked for removal, but the model has only %zd",
          elements::kind_info(k).name, p, s.n));
      if (text) raise_velrix(VRX_ERROR_INTERNAL, text.get());
      return false;
    }
  }
  return true;
}

// Walks every list: a Var or Constr list without removals pending from the
// handles the last update placed on, every other list whole.
bool walk_all(Cycle &c) {
  for (int k = 0; k < kNumKinds; ++k) {
    if (!c.l.list[k]) continue;
    Py_ssize_t from = 0;
    if (k <= kConstr) {
      if (!get_long(c.self, live_name(k), 0, &c.live[k])) return false;
      Ref flag = get(c.self, del_name(k));
      const int pending = flag ? PyObject_IsTrue(flag.get()) : 0;
      if (pending < 0) return false;
      c.st[k].compact = pending;
      from = pending ? 0 : c.live[k];
    }
    if (!walk(c.field[k], c.l.list[k], from, c.st[k])) return false;
  }
  return true;
}

// Puts back what the walks wrote (the update is refused).
void undo_all(Cycle &c) {
  for (int k = kNumKinds; k-- > 0;)
    if (c.l.list[k]) undo_walk(c.field[k], c.l.list[k], c.st[k]);
}

// Whether the registry has handles to place or removals to send (the
// states as read).
bool has_pending(const Cycle &c) {
  if (c.newranges > 0) return true;
  for (int k = 0; k < kNumKinds; ++k) {
    const States &s = c.st[k];
    if (s.compact || (k <= kConstr && s.n > c.live[k])) return true;
    for (Py_ssize_t i = s.from; i < s.n; ++i)
      if (s.state(i) != i) return true;
  }
  return false;
}

// Range slack columns come after every variable added in this cycle; they
// are given their positions once the list is compacted.
bool append_ranges(Cycle &c) {
  if (c.newranges <= 0) return true;
  for (long r = 0; r < c.newranges; ++r)
    if (PyList_Append(c.l.list[kVar], PyList_GET_ITEM(c.ranges.get(), r)) < 0) return false;
  return true;
}

// Drops the removed handles of list `k`, places the range slack columns,
// then records the list as the update leaves it.
bool settle_list(Cycle &c, int k, Released &gone) {
  PyObject *list = c.l.list[k];
  const States &s = c.st[k];
  drop_removed(list, s, gone);
  const Py_ssize_t size = PyList_GET_SIZE(list);
  for (long r = k == kVar ? c.newranges : 0; r > 0; --r)
    if (!c.field[k].write(PyList_GET_ITEM(list, size - r), static_cast<long>(size - r)))
      return false;
  if ((s.compact || !s.removed.empty()) && !put_list(c.self, k, list)) return false;
  if (k > kConstr) return true;
  if (s.compact && !put(c.self, del_name(k), Py_False)) return false;
  if (!put_long(c.self, live_name(k), size)) return false;
  // The constraints this update walked now stand at their positions, and
  // so do those made again since the last update.
  if (k == kConstr && size >= slots::kStretch)
    slots::release(list, c.cmodel.get(), slots::made_again(list) ? 0 : s.from, size);
  return true;
}

// Room in `gone` for every handle the lists drop, taken before anything
// goes to the library: dropping them must not fail afterwards.
bool reserve_drops(const Cycle &c, Released &gone) {
  size_t count = 0;
  for (const States &s : c.st) count += s.removed.size();
  try {
    gone.refs.reserve(count);
  } catch (...) {
    PyErr_NoMemory();
    return false;
  }
  return true;
}

// The registry must stand for exactly the solver's elements.
bool check_counts(const Cycle &c) {
  static const char *const kCount[] = {"NumVars", "NumConstrs"};
  static const char *const kWhat[] = {"variables", "linear constraints"};
  for (int k = kVar; k <= kConstr; ++k) {
    if (!c.l.list[k]) continue;
    int count = 0;
    VRXgetintattr(c.m, kCount[k], &count);
    if (count == PyList_GET_SIZE(c.l.list[k])) continue;
    Ref text(PyUnicode_FromFormat(
        "The model has %d %s after the update, but its element registry holds %zd", count,
        kWhat[k], PyList_GET_SIZE(c.l.list[k])));
    if (text) raise_velrix(VRX_ERROR_INTERNAL, text.get());
    return false;
  }
  return true;
}

// One walk per list reads the states and renumbers the kept handles; any
// refusal after it (a bad pending position, a busy model, a refused
// deletion, a failed library update) puts every kept handle back, so it
// names the element it named.  Deletions sent before a refusal stay queued
// in the library, their handles marked removed: the next update drops them
// without a call.
bool prepare(Cycle &c, Released &gone) {
  if (!load(c) || !make_range_handles(c)) return false;
  if (!walk_all(c)) return undo_all(c), false;
  // While the model solves, only an update with nothing to place or remove
  // here goes on: the library serves it when it has nothing queued either.
  if (check_positions(c) && !(has_pending(c) && refuse_busy(c.m)) && reserve_drops(c, gone))
    return true;
  undo_all(c);
  return false;
}

bool do_update(PyObject *self) {
  Released gone;  // declared first: released last
  Cycle c;
  c.self = self;
  if (!prepare(c, gone)) return false;
  bool sent = true;
  for (int k = 0; sent && k < kNumKinds; ++k)
    sent = !c.l.list[k] || send_deletions(self, c.m, c.field[k], c.l.list[k], k, c.st[k]);
  if (!sent || !put_long(self, fields().updatemode, -1)) return undo_all(c), false;
  if (int rc = VRXupdatemodel(c.m)) {
    undo_all(c);
    raise_velrix(rc, self);
    return false;
  }
  if (!append_ranges(c) || !put_long(self, fields().newranges, 0)) return false;
  for (int k = 0; k < kNumKinds; ++k)
    if (c.l.list[k] && !settle_list(c, k, gone)) return false;
  return check_counts(c);
}

PyObject *update_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("update", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return do_update(a[0]) ? none() : nullptr;
}

PyMethodDef update_def = VZ_METHOD("update", update_m, docs::update);

}  // namespace

namespace detail {

void add_update_members(ClassBuilder &cls) { cls.method(&update_def); }

}  // namespace detail

}  // namespace vz::model
