// Model.remove: marks the handles given as pending removal (their index
// state becomes -position - 3) and flags the lists that hold them; the next
// update sends the deletions (model/update.cpp).
#include <climits>

#include "elements/state.hpp"
#include "model/life/docs.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model {

using namespace detail;
using elements::kNumKinds;

namespace {

// Indexed by element kind, so the order must stay variable, constraint, SOS, quadratic constraint,
// general constraint, as in the registry's lists.
const char *const kNotExisting[kNumKinds] = {
    "Tried to remove a variable that does not exist",
    "Tried to remove a constraint that does not exist",
    "Tried to remove an SOS that does not exist",
    "Tried to remove a quadratic constraint that does not exist",
    "Tried to remove a general constraint that does not exist"};

PyObject *index_name(int k) { return elements::names().index[k]; }

// The index state of a handle (its raw field).
bool state_of(PyObject *h, int k, long *out) {
  // An ordinary attribute read, so a subclass that overrides the lookup is respected; it may run
  // Python code.
  Ref f(PyObject_GetAttr(h, index_name(k)));
  if (!f) return false;
  *out = PyLong_AsLong(f.get());
  // -1 is also a legitimate state, so only a pending exception tells a failed conversion from it.
  return !(*out == -1 && PyErr_Occurred());
}

// A handle of exactly class k has its field stored directly; any other, such as a subclass
// instance, goes through ordinary attribute assignment, which may run its own code.
bool set_state(PyObject *h, int k, long value) {
  Ref v(PyLong_FromLong(value));
  if (!v) return false;
  if (elements::exact_kind(h) == k) return elements::store_field(h, index_name(k), v.get());
  return PyObject_SetAttr(h, index_name(k), v.get()) == 0;
}

// Returns the kind number, -1 when the item is no handle, or -2 with an exception set when an
// isinstance check failed. The exact-class test comes first because it spares the common case the
// loop.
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
  // A failed first read leaves this one null too, so the single test below covers both.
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
  // The registry gives -1 to handles added while the update mode is not 1, so such a handle cannot
  // be removed while it still has that state.
  if (s == -1) {
    raise_velrix(-1, kNotExisting[k]);
    return false;
  }
  // Already marked, or otherwise below -1: removing the same handle twice, or listing it twice in
  // one call, succeeds and changes nothing.
  if (s < -1) return true;
  // Position 0 becomes -3 and position 5 becomes -8, which keeps marked handles clear of -1 and
  // -2; applying the same formula again gives the position back.
  if (!set_state(item, k, -s - 3)) return false;
  if (k == elements::kVar) return put(self, fields().delvars, Py_True);
  if (k == elements::kConstr) return put(self, fields().delconstrs, Py_True);
  return true;
}

int instance_of_global(PyObject *obj, const char *name) {
  return is_instance_of_bound_global(obj, name);
}

bool remove_items(PyObject *self, PyObject *items);

// Calls remove_items for each member, so containers may nest. The first failure ends the walk, and
// handles marked before it stay marked.
bool remove_each(PyObject *self, PyObject *iterable) {
  if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) {
    // As a list iterator goes (a list may change under the walk: its
    // length is read afresh each step).
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(iterable); ++i) {
      // Held by a strong reference, since removing a member may run Python code that drops it from
      // the list.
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
  // PyIter_Next returns null both at the end and on an error; the pending exception tells them
  // apart.
  return !PyErr_Occurred();
}

bool remove_items(PyObject *self, PyObject *items) {
  // A handle of exactly one of the handle classes is none of the
  // containers below.
  if (elements::exact_kind(items) >= 0) return remove_one(self, items);
  if (PyList_Check(items) || PyTuple_Check(items)) return remove_each(self, items);
  if (PyDict_Check(items)) {
    // The values are removed, not the keys. A dict subclass is asked through its own values
    // method, which it may override.
    Ref values(PyDict_CheckExact(items) ? PyDict_Values(items)
                                        : PyObject_CallMethod(items, "values", nullptr));
    return values && remove_each(self, values.get());
  }
  // Matrix classes, each with the attribute that holds its array of handles; the array's flat
  // iterator yields the elements one by one whatever its shape.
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
  // Anything unrecognised ends here too, and remove_one raises the error for an item that is no
  // handle.
  return remove_one(self, items);
}

PyObject *remove_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"self", "items"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The field names must exist before remove_one uses them through fields().
  if (!init_fields()) return nullptr;
  return remove_items(a[0], a[1]) ? none() : nullptr;
}

// Takes a single handle and expands no containers: a list passed here gets the error for a wrong
// item type.
PyObject *removeone_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_removeone", {"self", "item"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_fields()) return nullptr;
  return remove_one(a[0], a[1]) ? none() : nullptr;
}

PyMethodDef remove_def = VZ_METHOD("remove", remove_m, docs::remove);
PyMethodDef removeone_def = VZ_METHOD("_removeone", removeone_m, nullptr);

}  // namespace

namespace detail {

void add_remove_members(ClassBuilder &cls) { cls.method(&remove_def).method(&removeone_def); }

}  // namespace detail

}  // namespace vz::model
