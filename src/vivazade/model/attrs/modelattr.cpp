// Attribute access through a model: attribute-style reads and writes,
// getAttr, setAttr and prefetchAttr.  Element attributes of many handles
// move in one solver list call; every check comes before it.
#include <climits>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/life/docs.hpp"
#include "model/life/model.hpp"
#include "model/life/slots.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"
#include "model/life/modelstate.hpp"

namespace vz::model {

using namespace detail;
using elements::names;

namespace {


// The block is freed when the buffer leaves scope, so early returns need no clean-up. Call alloc
// once per buffer: it does not free an earlier block.
struct IntBuffer {
  int *p = nullptr;
  ~IntBuffer() { PyMem_Free(p); }
  bool alloc(Py_ssize_t n) {
    // The count has to fit a C int, so a larger one raises OverflowError before any memory is
    // requested.
    if (n > INT_MAX) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return false;
    }
    p = static_cast<int *>(PyMem_Malloc((n ? n : 1) * sizeof(int)));
    if (!p) PyErr_NoMemory();
    return p != nullptr;
  }
};

// The name is looked up at each call, so a rebinding of the global takes effect at once. A null
// result without an error means the name is unbound and becomes the usual NameError.
PyObject *call_global_fn(PyObject *name, std::initializer_list<PyObject *> args) {
  PyObject *fn = elements::global_now(name);
  if (!fn) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
  }
  return PyObject_Vectorcall(fn, const_cast<PyObject **>(std::data(args)), args.size(),
                             nullptr);
}

// _getattr(obj, attrname) as the global says now.
PyObject *getattr_now(PyObject *obj, PyObject *attrname) {
  // While the global is still the module's own function, its C++ body is called directly; a
  // replacement is called through Python.
  if (elements::is_original(names().getattr)) return attr::get(obj, attrname);
  return call_global_fn(names().getattr, {obj, attrname});
}

// Fills info with the value type, the object type and the settable flag, in that order.
bool attr_info(PyObject *self, PyObject *attrname, int info[3]) {
  return attr::info(self, attrname, info);
}

// The message carries the type name of the object, as in "Var not in model".
PyObject *raise_not_in_model(PyObject *obj) {
  Ref tname(PyType_GetName(Py_TYPE(obj)));
  Ref text(tname ? PyUnicode_FromFormat("%U not in model", tname.get()) : nullptr);
  return text ? raise_velrix(VRX_ERROR_NOT_IN_MODEL, text.get()) : nullptr;
}

// The kind check of the members: the first member whose _typeenum differs
// from `ot` is read through _getattr, which refuses it.
bool kind_check_member(PyObject *member, PyObject *attrname) {
  // A replaced _getattr may accept the member. The result is then true and collect goes on.
  Ref r(getattr_now(member, attrname));
  return static_cast<bool>(r);
}

// Checks the members of `objlist` (kind, then ownership) and fills `ind`
// with their solver indices.  `n` members are taken by position.  With
// `registry`, `objlist` is the model's constraint list, whose released
// slots (None, model/life/slots.hpp) stand for handles at their positions.
bool collect(PyObject *self, PyObject *cmodel, PyObject *attrname, int ot, PyObject *objlist,
             Py_ssize_t n, int *ind, bool registry = false) {
  // The direct path reads handle fields without calling Python methods. It needs an exact list or
  // tuple, whose item array can be read in place, and a model class whose ownership method is
  // still the one held at set-up.
  const bool fast_seq = PyList_CheckExact(objlist) || PyTuple_CheckExact(objlist);
  const bool owns_direct = model_state().owns_member.holds(Py_TYPE(self));
  if (fast_seq && owns_direct) {
    // This reference keeps the container alive while its items are used as borrowed pointers.
    Ref seq = Ref::borrow(objlist);
    PyObject **items = PySequence_Fast_ITEMS(objlist);
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(objlist);
    Py_ssize_t bad_kind = -1, foreign = -1;
    // With fewer than n items the array would be read past its end, so the general path takes
    // over.
    bool generic = size < n;
    for (Py_ssize_t i = 0; i < n && !generic; ++i) {
      PyObject *h = items[i];
      // A released slot has no handle to ask; its position in the registry is its index.
      if (registry && h == Py_None) {
        ind[i] = static_cast<int>(i);
        continue;
      }
      // Anything but an exact handle may have its own attribute behaviour, so the whole list is
      // then redone by the general path, which overwrites what ind holds so far.
      const int k = elements::exact_kind(h);
      if (k < 0) {
        generic = true;
        break;
      }
      Ref state(elements::read_field(h, names().index[k]));
      Ref hm(state ? elements::read_field(h, names().cmodel) : nullptr);
      if (!hm || !PyLong_CheckExact(state.get())) {
        if (PyErr_Occurred()) return false;
        generic = true;
        break;
      }
      // Offenders are only noted here and reported after the loop, because a kind error takes
      // precedence over an ownership error, as on the general path. A wrong kind at position 5 is
      // reported even when position 2 is foreign.
      if (bad_kind < 0 && elements::kind_info(k).typeenum != ot) bad_kind = i;
      // Identity settles the usual case; only a different capsule object costs a Python
      // comparison, which may itself fail.
      if (foreign < 0 && hm.get() != cmodel) {
        int eq = PyObject_RichCompareBool(hm.get(), cmodel, Py_EQ);
        if (eq < 0) return false;
        if (!eq) foreign = i;
      }
      int overflow = 0;
      long s = PyLong_AsLongAndOverflow(state.get(), &overflow);
      if (overflow || s < INT_MIN || s > INT_MAX) {
        generic = true;
        break;
      }
      // States from -2 upwards pass unchanged, and lower ones decode to the index they carry: 4
      // stays 4, -1 stays -1, -3 becomes 0 and -5 becomes 2.
      ind[i] = static_cast<int>(s >= -2 ? s : -s - 3);
    }
    if (!generic) {
      if (bad_kind >= 0 && !kind_check_member(items[bad_kind], attrname)) return false;
      if (foreign >= 0) {
        raise_not_in_model(items[foreign]);
        return false;
      }
      return true;
    }
  }
  // The general path: each step a fresh walk of the members, every one a
  // handle.
  if (registry && !slots::fill(objlist, n, cmodel)) return false;
  {
    // The first walk compares kinds. It runs to the end before the first mismatch is reported, so
    // an error raised while reading a later member's _typeenum comes out instead.
    Ref it(PyObject_GetIter(objlist));
    if (!it) return false;
    Ref first_bad;
    Ref code(PyLong_FromLong(ot));
    if (!code) return false;
    while (Ref v{PyIter_Next(it.get())}) {
      Ref te(PyObject_GetAttr(v.get(), names().typeenum));
      if (!te) return false;
      int ne = PyObject_RichCompareBool(te.get(), code.get(), Py_NE);
      if (ne < 0) return false;
      if (ne && !first_bad) first_bad = v;
    }
    // PyIter_Next returns null both at the end and on failure; only the error indicator tells them
    // apart.
    if (PyErr_Occurred()) return false;
    if (first_bad && !kind_check_member(first_bad.get(), attrname)) return false;
  }
  {
    // The second walk asks the model's own method about each member and stops at the first one
    // refused. It starts only after all kinds have been accepted.
    Ref it(PyObject_GetIter(objlist));
    if (!it) return false;
    while (Ref v{PyIter_Next(it.get())}) {
      Ref r(PyObject_CallMethodOneArg(self, names().owns, v.get()));
      int t = r ? PyObject_IsTrue(r.get()) : -1;
      if (t < 0) return false;
      if (!t) {
        raise_not_in_model(v.get());
        return false;
      }
    }
    if (PyErr_Occurred()) return false;
  }
  // Indices are fetched by the subscripts 0 to n - 1, so the container must support them as well
  // as iteration.
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref key(PyLong_FromSsize_t(i));
    Ref v(key ? PyObject_GetItem(objlist, key.get()) : nullptr);
    Ref ci(v ? PyObject_CallMethodNoArgs(v.get(), names().cindex) : nullptr);
    if (!ci || !to_int32(ci.get(), ind + i)) return false;
  }
  return true;
}

PyObject *index_list(const int *ind, Py_ssize_t n) {
  Ref list(PyList_New(n));
  if (!list) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyLong_FromLong(ind[i]);
    if (!v) return nullptr;
    PyList_SET_ITEM(list.get(), i, v);
  }
  return list.release();
}

PyObject *read_list(PyObject *self, PyObject *attrname, int vt, const int *ind, Py_ssize_t n) {
  // The built-in reader takes the int array as it is; a Python list of the indices is built only
  // for a replacement function.
  if (elements::is_original(names().gettypedattrlist))
    return attr::get_list_at(self, attrname, vt, ind, n);
  Ref list(index_list(ind, n));
  Ref code(list ? PyLong_FromLong(vt) : nullptr);
  if (!code) return nullptr;
  return call_global_fn(names().gettypedattrlist, {self, attrname, code.get(), list.get()});
}

bool write_list(PyObject *self, PyObject *attrname, int vt, const int *ind, Py_ssize_t n,
                PyObject *newval) {
  if (elements::is_original(names().settypedattrlist))
    return attr::set_list_at(self, attrname, vt, ind, n, newval);
  Ref list(index_list(ind, n));
  Ref code(list ? PyLong_FromLong(vt) : nullptr);
  if (!code) return false;
  Ref r(call_global_fn(names().settypedattrlist,
                       {self, attrname, code.get(), list.get(), newval}));
  return static_cast<bool>(r);
}

// Indexed by object type code; entry 0, the model itself, has no element list.
const char *const kListMethods[] = {nullptr, "getVars", "getConstrs", "getSOSs", "getQConstrs",
                                    "getGenConstrs"};

// Ask this only for types 1 and 2, the ones hold_model_members arms. Both the method and its
// lookup on this object's class must be unchanged, or a user's override would be bypassed.
bool list_method_is_original(PyObject *self, int ot) {
  const MemberBinding &b = model_state().list_members[ot];
  return b.original() && b.holds(Py_TYPE(self));
}

// Without objs, a model attribute goes to _getattr and an element attribute is read for every
// element of its type. With objs, the members given are read: a dict yields a tupledict under the
// same keys, anything else the plain result of the list read.
PyObject *get_attr(PyObject *self, PyObject *attrname, PyObject *objs) {
  if (!init_fields()) return nullptr;
  Ref cmodel = get(self, fields().cmodel);
  if (!cmodel && PyErr_Occurred()) return nullptr;
  if (!cmodel || cmodel.get() == Py_None) return raise_freed();
  int info[3];
  if (!attr_info(self, attrname, info)) return nullptr;
  const int vt = info[0], ot = info[1];
  Ref members;
  Py_ssize_t count = -1;  // the members to read when not all of `members`
  if (!objs || objs == Py_None) {
    // Model attributes, and object types without an element list, are left to _getattr, which also
    // raises for names it refuses.
    if (ot < 1 || ot > 5) return getattr_now(self, attrname);
    if (ot <= 2 && list_method_is_original(self, ot)) {
      // getVars()/getConstrs() without copying: the registry list up to the
      // count of the last update.
      long live;
      if (!setup(self) ||
          !get_long(self, ot == 1 ? fields().livevars : fields().liveconstrs, 0, &live))
        return nullptr;
      members = get(self, fields().lists[ot - 1]);
      // A registry that is not an exact list, or is shorter than the live count, cannot be read by
      // position, so the ordinary method is called instead.
      if (!members || !PyList_CheckExact(members.get()) || live > PyList_GET_SIZE(members.get())) {
        if (PyErr_Occurred()) return nullptr;
        members.reset(PyObject_CallMethod(self, kListMethods[ot], nullptr));
      } else {
        // Ten handles in the list with a live count of 7 means that only the first seven are read;
        // the remaining three were added since the last update.
        count = live;
      }
    } else {
      members.reset(PyObject_CallMethod(self, kListMethods[ot], nullptr));
    }
    if (!members) return nullptr;
  } else {
    members = Ref::borrow(objs);
  }
  Ref keys;
  // Values and keys are copied into two lists that match by position. A non-null keys later marks
  // that the answer has to be a tupledict.
  if (PyDict_Check(members.get())) {
    Ref values(PyObject_CallMethod(members.get(), "values", nullptr));
    Ref vlist(values ? PySequence_List(values.get()) : nullptr);
    Ref k(vlist ? PyObject_CallMethod(members.get(), "keys", nullptr) : nullptr);
    keys.reset(k ? PySequence_List(k.get()) : nullptr);
    if (!keys) return nullptr;
    members = vlist;
  } else if (!PyList_Check(members.get()) && !PyTuple_Check(members.get())) {
    int iterable = is_instance_of_bound_global(members.get(), "Iterable");
    if (iterable < 0) return nullptr;
    if (!iterable) return raise_velrix(-1, "Unrecognized argument to getAttr");
    // Taken once, so that a one-shot iterable gives its members.
    members.reset(PySequence_List(members.get()));
    if (!members) return nullptr;
  }
  const Py_ssize_t n = count >= 0 ? count : PyObject_Size(members.get());
  if (n < 0) return nullptr;
  IntBuffer ind;
  // Released slots are accepted only when the constraint registry itself is being read, which is
  // what count >= 0 with type 2 says. A None in a caller's list gets no such treatment.
  if (!ind.alloc(n) ||
      !collect(self, cmodel.get(), attrname, ot, members.get(), n, ind.p, count >= 0 && ot == 2))
    return nullptr;
  Ref values(read_list(self, attrname, vt, ind.p, n));
  if (!values || !keys) return values.release();
  Ref td = global("tupledict");
  // Key i is paired with value i, so the result depends on the values having stayed in member
  // order.
  Ref zipped(td ? PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyZip_Type),
                                               keys.get(), values.get(), nullptr)
                : nullptr);
  if (!zipped) return nullptr;
  return PyObject_CallOneArg(td.get(), zipped.get());
}

// Returns null, which callers returning bool pass on as false.
PyObject *raise_attr_text(PyObject *attrname, const char *text) {
  PyErr_Format(PyExc_AttributeError, "Attribute '%S' %s", attrname, text);
  return nullptr;
}

// With arg2 absent or None, arg1 is the value of a model attribute. Otherwise arg1 gives the
// members and arg2 the values, one for each member or a single one for all.
bool set_attr(PyObject *self, PyObject *attrname, PyObject *arg1, PyObject *arg2) {
  if (!init_fields()) return false;
  Ref cmodel = get(self, fields().cmodel);
  if (!cmodel && PyErr_Occurred()) return false;
  if (!cmodel || cmodel.get() == Py_None) return raise_freed();
  int info[3];
  if (!attr_info(self, attrname, info)) return false;
  const int vt = info[0], ot = info[1], settable = info[2];
  const bool single = !arg2 || arg2 == Py_None;
  // The order of these tests decides the message: an unknown name first, then a missing member
  // argument, then an attribute that cannot be set.
  if (vt < 0) {
    PyErr_Format(PyExc_AttributeError, "No attribute named '%S'", attrname);
    return false;
  }
  if (single && ot != 0) return raise_attr_text(attrname, "is not a Model attribute");
  if (settable == 0) return raise_attr_text(attrname, "cannot be set");
  if (single) {
    if (elements::is_original(names().setattr)) return attr::set(self, attrname, arg1);
    Ref r(call_global_fn(names().setattr, {self, attrname, arg1}));
    return static_cast<bool>(r);
  }
  Ref objlist, newval;
  Py_ssize_t l;
  const int scalar = attr::is_scalar(arg2);
  if (scalar < 0) return false;
  // A string has a length but counts as one value: "abc" set on three members gives each of them
  // "abc", not one letter apiece.
  const bool repeat = scalar || PyUnicode_Check(arg2);
  if (PyDict_Check(arg1)) {
    Ref keys(PyObject_CallMethod(arg1, "keys", nullptr));
    Ref klist(keys ? PySequence_List(keys.get()) : nullptr);
    objlist.reset(klist ? PyList_New(0) : nullptr);
    if (!objlist) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(klist.get()); ++i) {
      Ref v(PyObject_GetItem(arg1, PyList_GET_ITEM(klist.get(), i)));
      if (!v || PyList_Append(objlist.get(), v.get()) < 0) return false;
    }
    l = PyList_GET_SIZE(objlist.get());
    if (!repeat) {
      int iterable = PyDict_Check(arg2) ? 1 : is_instance_of_bound_global(arg2, "Iterable");
      if (iterable < 0) return false;
      if (!iterable) return raise_attr_text(attrname, "argument types do not match");
      newval.reset(PyList_New(0));
      if (!newval) return false;
      // Values are looked up in arg2 by the keys of arg1, so the two may be ordered differently. A
      // key missing from arg2 raises the lookup's error, and extra keys in arg2 are ignored.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(klist.get()); ++i) {
        Ref v(PyObject_GetItem(arg2, PyList_GET_ITEM(klist.get(), i)));
        if (!v || PyList_Append(newval.get(), v.get()) < 0) return false;
      }
    }
  } else {
    l = PyObject_Size(arg1);
    if (l < 0) {
      // An object without a length is taken as a single member and wrapped in a list. Errors other
      // than TypeError are passed on.
      if (!vz::clear_expected(PyExc_TypeError)) return false;
      objlist.reset(PyList_New(1));
      if (!objlist) return false;
      PyList_SET_ITEM(objlist.get(), 0, Py_NewRef(arg1));
      l = 1;
    } else {
      objlist = Ref::borrow(arg1);
    }
    if (!repeat) {
      Py_ssize_t l2 = PyObject_Size(arg2);
      if (l2 < 0) return false;
      if (l2 != l) return raise_attr_text(attrname, "inconsistent lengths of both arguments");
      newval = Ref::borrow(arg2);
    }
  }
  if (repeat) {
    newval.reset(PyList_New(l));
    if (!newval) return false;
    // PyList_SET_ITEM takes over a reference, so each slot needs a new one to the shared value.
    for (Py_ssize_t i = 0; i < l; ++i) PyList_SET_ITEM(newval.get(), i, Py_NewRef(arg2));
  }
  IntBuffer ind;
  // All members are checked before write_list runs, so a wrong kind or a foreign member leaves
  // every value unwritten.
  if (!ind.alloc(l) || !collect(self, cmodel.get(), attrname, ot, objlist.get(), l, ind.p))
    return false;
  return write_list(self, attrname, vt, ind.p, l, newval.get());
}

PyObject *getattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Python calls __getattr__ only after the normal lookup has failed, so methods and instance
  // fields do not come here. Calling getAttr by name lets a subclass override it.
  return PyObject_CallMethodOneArg(a[0], names().getAttr, a[1]);
}

PyObject *setattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *name = a[1];
  // The name must have passed this check before its first character is read below.
  if (!attr::settable_name(name)) return nullptr;
  // Names starting with an underscore are stored on the instance as ordinary attributes; all
  // others are set through setAttr.
  if (PyUnicode_READ_CHAR(name, 0) == '_')
    return PyObject_GenericSetAttr(a[0], name, a[2]) == 0 ? none() : nullptr;
  // With only a name and a value, setAttr takes its model attribute form, so an element attribute
  // is refused here.
  PyObject *margs[] = {a[0], name, a[2]};
  return PyObject_VectorcallMethod(names().setAttr, margs, 3, nullptr);
}

PyObject *getAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getAttr", {"self", "attrname", "objs"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return get_attr(a[0], a[1], a[2]);
}

PyObject *setAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setAttr", {"self", "attrname", "arg1", "arg2"}, 3);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return set_attr(a[0], a[1], a[2], a[3]) ? none() : nullptr;
}

PyObject *prefetchAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("prefetchAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_fields()) return nullptr;
  Ref cmodel = get(a[0], fields().cmodel);
  if (!cmodel && PyErr_Occurred()) return nullptr;
  // A missing field and a None field both count as a freed model, and this is tested before any
  // prefetch function is called.
  if (!cmodel || cmodel.get() == Py_None) return raise_freed();
  if (elements::is_original(names().prefetchattr))
    return attr::prefetch(a[0], a[1]) ? none() : nullptr;
  Ref r(call_global_fn(names().prefetchattr, {a[0], a[1]}));
  return r ? none() : nullptr;
}

PyMethodDef getattr_def = VZ_METHOD("__getattr__", getattr_m, nullptr);
PyMethodDef setattr_def = VZ_METHOD("__setattr__", setattr_m, nullptr);
PyMethodDef getAttr_def = VZ_METHOD("getAttr", getAttr_m, docs::getattr);
PyMethodDef setAttr_def = VZ_METHOD("setAttr", setAttr_m, docs::setattr);
PyMethodDef prefetchAttr_def = VZ_METHOD("prefetchAttr", prefetchAttr_m, nullptr);

}  // namespace

namespace detail {

void add_attr_members(ClassBuilder &cls) {
  cls.method(&getattr_def)
      .method(&setattr_def)
      .method(&getAttr_def)
      .method(&setAttr_def)
      .method(&prefetchAttr_def);
}

void hold_model_members(PyTypeObject *model) {
  // Failure to arm a binding is not fatal: the error is cleared so that it cannot surface in a
  // later, unrelated call.
  if (!model_state().owns_member.arm(model, elements::names().owns)) PyErr_Clear();
  // Only getVars and getConstrs are held, the two methods that get_attr can replace by reading the
  // registry list.
  for (int ot = 1; ot <= 2; ++ot) {
    PyObject *name = interned(kListMethods[ot]);
    if (!name || !model_state().list_members[ot].arm(model, name)) PyErr_Clear();
  }
}

}  // namespace detail

}  // namespace vz::model
