// What MConstr, MQConstr and MGenConstr share: construction, item access,
// list conversion, the printed form, dir(), the index-state array, the
// count methods and the routing of attribute syntax.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/fieldset.hpp"
#include "matrix/core/matrixstate.hpp"
#include "matrix/mvar/attrvalues.hpp"
#include "matrix/mconstr/mconstr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/states.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/pymem.hpp"

namespace vz::matrix::mc {

using elements::names;

namespace {

// The rows are indexed by the family constants kMConstr, kMQConstr and kMGenConstr, so their order
// has to match those values. MGenConstr has no solver count: its two count entries are null, and
// code that uses them has to test for that first, as repr_m does.
constexpr Family kFamilies[kMembers] = {
    {"MConstr", elements::kConstr, "_constrarr", "constrarr", "constrlist", "_numrows",
     "NumConstrs", "'vivazade.Constr' object has no attribute '",
     "'vivazade.Constr' object has no attribute '"},
    {"MQConstr", elements::kQConstr, "_qconstrarr", "qconstrarr", "qconstrlist", "_numqconstrs",
     "NumQConstrs", "'vivazade.MQConstr' object has no attribute '",
     "'vivazade.MQConstr' object has no attribute '"},
    {"MGenConstr", elements::kGenConstr, "_constrarr", "constrarr", "genconstrlist", nullptr,
     nullptr, "'vivazade.GenConstr' object has no attribute '",
     "'vivazade.MGenConstr' object has no attribute '"},
};

// The family index is also used on the arrays in the module state, so a row added to kFamilies
// needs a slot there too.
static_assert(MatrixState::kConstrFamilies == kMembers);

// The classes as built and their array field names live in the module state.
PyTypeObject *&type_of(int f) { return state().mconstr[f]; }
// Returns a reference to the slot, which lets init_statics fill it in place; the slot is null
// until then.
PyObject *&field_of(int f) { return state().mconstr_field[f]; }

// Prepares what access to the fields needs, before field_of(f) is used as a name. The field name
// is interned once and then found in the module state, so repeated calls are cheap and entry
// points can simply call this first.
bool init_statics(int f) {
  PyObject *&field = field_of(f);
  if (!field && !(field = PyUnicode_InternFromString(kFamilies[f].field))) return false;
  if (!FieldSet::no_args()) return false;
  return elements::init_names();
}

// 1 when obj is an instance of the family's element class (the module's
// class, looked up now; subclasses count), 0 when not, -1 on error.
int is_element(int f, PyObject *obj) {
  const int kind = kFamilies[f].kind;
  PyTypeObject *exact = elements::handle_type(kind);
  // The pointer comparison settles exact instances without a lookup by name. Other objects,
  // subclass instances among them, go to PyObject_IsInstance, whose 1, 0 or -1 is passed on
  // unchanged.
  if (exact && Py_TYPE(obj) == exact) return 1;
  Ref cls = global(elements::kind_info(kind).name);
  return cls ? PyObject_IsInstance(obj, cls.get()) : -1;
}

// The constructor's steps on `self`.
bool init_from(int f, PyObject *self, PyObject *arr) {
  if (!init_statics(f) || !numpy()) return false;
  const int nd = is_ndarray(arr);
  if (nd < 0) return false;
  // This behaves like a Python assert: a value that is not an ndarray raises a bare AssertionError
  // while assertions are on. With them off, the value goes on to size_of and the field accesses
  // below.
  if (!nd) {
    const int on = asserts_on();
    if (on < 0) return false;
    if (on) {
      PyErr_SetNone(PyExc_AssertionError);
      return false;
    }
  }
  Py_ssize_t n;
  if (!size_of(arr, &n)) return false;
  // An empty array has no element to ask for a model, so None is stored. The other methods rely on
  // that: repr_m skips the states and count_m returns None.
  Ref cmodel = Ref::borrow(Py_None);
  if (n > 0) {
    // The handle takes its model from the first element. Going through flat makes index 0 work for
    // any number of dimensions: for shape (2, 3) it is element [0, 0], and a 0-d array yields its
    // single element. An element without the model attribute fails here, before a field is stored.
    Ref flat(PyObject_GetAttrString(arr, "flat"));
    Ref zero(flat ? PyLong_FromLong(0) : nullptr);
    Ref first(zero ? PyObject_GetItem(flat.get(), zero.get()) : nullptr);
    cmodel.reset(first ? PyObject_GetAttr(first.get(), names().cmodel) : nullptr);
    if (!cmodel) return false;
  }
  return elements::store_field(self, names().cmodel, cmodel.get()) &&
         elements::store_field(self, field_of(f), arr);
}

// A new handle of the family's own class over `arr`.
PyObject *construct(int f, PyObject *arr) {
  // Allocates through object's tp_new and runs init_from directly, so no Python-level __init__ is
  // called and the result has the family's own class even when the source handle is a subclass
  // instance. The class must be built already. In getitem_m, array_of has run init_statics by the
  // time this is reached.
  PyTypeObject *type = type_of(f);
  Ref self(PyBaseObject_Type.tp_new(type, FieldSet::no_args(), nullptr));
  if (!self || !init_from(f, self.get(), arr)) return nullptr;
  return self.release();
}

// The array field as a new reference, or an empty Ref with an exception set. A field that is
// absent without an error is turned into the missing-attribute error here, so callers need only
// test the result.
Ref array_of(int f, PyObject *self) {
  if (!init_statics(f)) return Ref();
  Ref arr(elements::read_field(self, field_of(f)));
  if (!arr && !PyErr_Occurred()) raise_missing(self, field_of(f));
  return arr;
}

// Whether `cmodel` is a capsule whose model was freed (1), live or None
// (0); -1 on error.
int freed(PyObject *cmodel) {
  // None, stored for an empty array, is not a capsule and so counts as not freed. Callers that
  // need a real model must test for None separately.
  return PyCapsule_CheckExact(cmodel) ? is_dead(cmodel) : 0;
}

// The solver count of a family with one, 0 when the library fails.
long count_of(int f, PyObject *cmodel) {
  // Callers check freed() first and pass only families with a count attribute. Failure leaves no
  // Python exception pending, and value starts at 0 so that a failing library call still gives a
  // defined result. In repr_m a count of 0 makes any index from 0 up look like it awaits an
  // update.
  VRXmodel *model = nullptr;
  if (!get_ptr(cmodel, &model)) {
    PyErr_Clear();
    model = nullptr;
  }
  int value = 0;
  if (model) VRXgetintattr(model, kFamilies[f].count_attr, &value);
  return value;
}

// As in the other methods here, self arrives as args[0] and is bound by the Signature along with
// the rest. The Signature is a static of the template, so each family gets one with its own
// argument name.
template <int F>
PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", kFamilies[F].arg});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return init_from(F, a[0], a[1]) ? none() : nullptr;
}

template <int F>
PyObject *dir_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Solver names for a handle whose model is live or that has no elements;
  // none for a freed model or an instance without fields.
  Fields fl;
  // Borrowed from fl, which has to stay alive until dir_listing returns. It stays null for a freed
  // model and for an instance whose fields are not set.
  PyObject *cmodel = nullptr;
  if (fields_of(F, a[0], fl)) {
    const int dead = freed(fl.cmodel.get());
    if (dead < 0) return nullptr;
    // Only the AttributeError of a missing field is swallowed, so that dir() works on a half-built
    // instance; other errors are passed on.
    if (!dead) cmodel = fl.cmodel.get();
  } else if (!vz::clear_expected(PyExc_AttributeError)) {
    return nullptr;
  }
  return attr::dir_listing(a[0], cmodel, elements::kind_info(kFamilies[F].kind).typeenum);
}

// Prints the shape and, for a live model, two markers drawn from the index states. With count 5
// and states 0, 7, -2 in an MConstr of shape (3,), 7 >= 5 sets awaiting and -2 sets removed,
// giving "<MConstr (3,) *awaiting model update* (some removed)>". A freed model or None gives the
// shape without markers.
template <int F>
PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Fields fl;
  if (!fields_of(F, a[0], fl)) return nullptr;
  Ref shape(PyObject_GetAttrString(fl.arr.get(), "shape"));
  if (!shape) return nullptr;
  bool awaiting = false, removed = false;
  const int dead = freed(fl.cmodel.get());
  if (dead < 0) return nullptr;
  if (fl.cmodel.get() != Py_None && !dead) {
    // The count first, then the states.
    const long count = kFamilies[F].count_attr ? count_of(F, fl.cmodel.get()) : 0;
    // idx owns the memory p points into, so it must live as long as the loop below.
    Ref idx;
    int *p;
    Py_ssize_t n;
    if (!states_of(F, fl, idx, &p, &n)) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // An element awaits an update when its state is -1 or, in families with a count, when its
      // index is not yet below the solver's count. States of -2 and lower mean removed.
      awaiting |= p[i] == -1 || (kFamilies[F].count_attr && p[i] >= count);
      removed |= p[i] <= -2;
    }
  }
  return PyUnicode_FromFormat("<%s %S%s%s>", kFamilies[F].name, shape.get(),
                              awaiting ? " *awaiting model update*" : "",
                              removed ? " (some removed)" : "");
}

// The index goes to numpy unchanged, so integers, slices and masks follow numpy's rules, and a
// basic slice gives a handle over a view of the same array.
template <int F>
PyObject *getitem_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getitem__", {"self", "obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = array_of(F, a[0]);
  Ref sub(arr && numpy() ? PyObject_GetItem(arr.get(), a[1]) : nullptr);
  if (!sub) return nullptr;
  const int one = is_element(F, sub.get());
  if (one < 0) return nullptr;
  // An index that picks out one element returns the element itself, not an array. It is wrapped
  // into a 0-d array so that construct gets an ndarray and the result is still a handle, with
  // shape ().
  if (one && !(sub = np_call("array", {sub.get()}))) return nullptr;
  return construct(F, sub.get());
}

// Python calls this after normal lookup has failed. The outcome of fields_of is handed to
// routes_to_getattr, with its exception still pending when the fields are missing. A routed name
// then goes to getAttr by method lookup, so an override in a subclass takes effect.
template <int F>
PyObject *getattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  Fields fl;
  if (!routes_to_getattr(self, name, fields_of(F, self, fl))) return nullptr;
  return PyObject_CallMethodOneArg(self, names().getAttr, name);
}

template <int F>
PyObject *setattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  // This check must come first, because reading character 0 below requires name to be a str.
  if (!attr::settable_name(name)) return nullptr;
  // Names with a leading underscore are kept on the instance, and all others go to the solver
  // through setAttr: m._tag = 1 stores a field, while m.RHS = 2 calls m.setAttr("RHS", 2).
  if (PyUnicode_READ_CHAR(name, 0) == '_')
    return elements::store_field(self, name, a[2]) ? none() : nullptr;
  PyObject *margs[] = {self, name, a[2]};
  return PyObject_VectorcallMethod(names().setAttr, margs, 3, nullptr);
}

// Returns the states as a new int32 array with the shape of the handle's array. The pointer and
// length are there because states_of fills them; they are not used here.
template <int F>
PyObject *idxarr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_idxarr", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Fields fl;
  Ref out;
  int *p;
  Py_ssize_t n;
  if (!fields_of(F, a[0], fl) || !states_of(F, fl, out, &p, &n)) return nullptr;
  return out.release();
}

template <int F>
PyObject *count_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // The template is also instantiated for MGenConstr, whose count_name is null, because Defs lists
  // every method for each family. The fallback keeps a null pointer out of the Signature.
  static const Signature sig(kFamilies[F].count_name ? kFamilies[F].count_name : "", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Fields fl;
  if (!fields_of(F, a[0], fl)) return nullptr;
  if (fl.cmodel.get() == Py_None) return none();
  // A freed model is never handed to the library: it counts nothing.
  const int dead = freed(fl.cmodel.get());
  if (dead < 0) return nullptr;
  return PyLong_FromLong(dead ? 0 : count_of(F, fl.cmodel.get()));
}

// Members that hand one thing of the array on: a method's result or an
// attribute's value.
struct ArrayMember {
  const char *name;
  bool call;
};
// Defs picks these entries by position: 0 is tolist, 1 is item, and 2 to 4 are the properties.
// Reordering them means changing the indices there.
constexpr ArrayMember kArrayMembers[] = {
    {"tolist", true}, {"item", true}, {"shape", false}, {"size", false}, {"ndim", false}};

template <int F, int K>
PyObject *array_member(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kArrayMembers[K].name, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = array_of(F, a[0]);
  if (!arr) return nullptr;
  // The result is numpy's own, errors included: item on an array with more than one element raises
  // numpy's ValueError.
  return kArrayMembers[K].call ? PyObject_CallMethod(arr.get(), kArrayMembers[K].name, nullptr)
                               : PyObject_GetAttrString(arr.get(), kArrayMembers[K].name);
}

// Builds an object array from the list, checks that its entries are elements of the family, and
// calls the class on it.
template <int F>
PyObject *fromlist_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("fromlist", {"cls", kFamilies[F].list_arg});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_statics(F) || !numpy()) return nullptr;
  Ref object(PyUnicode_FromString("O"));
  // The object dtype makes numpy hold the given objects themselves instead of choosing a dtype.
  // Nested lists of equal length become a multidimensional array.
  Ref arr = object ? np_call("array", {a[1]}, {{"dtype", object.get()}}) : Ref();
  ObjectWalk walk;
  if (!arr || !walk.open(arr.get())) return nullptr;
  PyTypeObject *exact = elements::handle_type(kFamilies[F].kind);
  const bool ok = walk.each([&](Py_ssize_t, PyObject *e) { return Py_TYPE(e) == exact ? 1 : 0; },
                            [&](Py_ssize_t, PyObject *e) {
                              // Subclass instances pass here although the exact type test above
                              // rejects them. A negative result returns false with the error of
                              // the check still set; zero raises the ValueError with the text of
                              // the entry, unless str() itself failed, in which case that error
                              // stands.
                              const int r = is_element(F, e);
                              if (r != 0) return r > 0;
                              Ref text(PyObject_Str(e));
                              if (text)
                                PyErr_Format(PyExc_ValueError,
                                             "%s.fromlist expects a list of %ss, '%U' is not "
                                             "valid input",
                                             kFamilies[F].name,
                                             elements::kind_info(kFamilies[F].kind).name,
                                             text.get());
                              return false;
                            });
  if (!ok) return nullptr;
  // The class received as cls is called, unlike in construct, so a subclass gets an instance of
  // itself and its own __init__ runs.
  return PyObject_CallOneArg(a[0], arr.get());
}

template <int F>
PyObject *getAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return get_attr(F, a[0], a[1]);
}

template <int F>
PyObject *setAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setAttr", {"self", "attrname", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return set_attr(F, a[0], a[1], a[2]) ? none() : nullptr;
}

template <int F>
PyObject *prefetchAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("prefetchAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return prefetch_attr(F, a[0], a[1]) ? none() : nullptr;
}

template <int F>
PyObject *typename_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typename", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? PyUnicode_FromString(kFamilies[F].name) : nullptr;
}

template <int F>
PyObject *typeenum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typeenum", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a)
             ? PyLong_FromLong(elements::kind_info(kFamilies[F].kind).typeenum)
             : nullptr;
}

const char *const kTolistDocs[] = {docs::tolist, docs::tolist, docs::tolist};
const char *const kFromlistDocs[] = {docs::fromlist_c, docs::fromlist_q, docs::fromlist_g};
// Indexed by family like the other doc tables; null leaves the method without a docstring.
const char *const kItemDocs[] = {nullptr, nullptr, docs::item_g};
const char *const kGetAttrDocs[] = {docs::getAttr_c, docs::getAttr_q, docs::getAttr_g};
const char *const kSetAttrDocs[] = {docs::setAttr_c, docs::setAttr_q, docs::setAttr_g};

// The table is indexed by the k constants passed to def(), so the entries must stay in the order
// of that enumeration. It has static storage because CPython function objects keep a pointer to
// their PyMethodDef instead of copying it. For MGenConstr the count entry has a null name and must
// not be registered.
template <int F>
struct Defs {
  static inline PyMethodDef table[kWhich] = {
      VZ_METHOD("__init__", init_m<F>, nullptr),
      VZ_METHOD("__dir__", dir_m<F>, nullptr),
      VZ_METHOD("__repr__", repr_m<F>, nullptr),
      VZ_METHOD("__getitem__", getitem_m<F>, nullptr),
      VZ_METHOD("__getattr__", getattr_m<F>, nullptr),
      VZ_METHOD("__setattr__", setattr_m<F>, nullptr),
      VZ_METHOD("item", (array_member<F, 1>), kItemDocs[F]),
      VZ_METHOD("_idxarr", idxarr_m<F>, nullptr),
      VZ_METHOD(kFamilies[F].count_name, count_m<F>, nullptr),
      VZ_METHOD("tolist", (array_member<F, 0>), kTolistDocs[F]),
      VZ_METHOD("fromlist", fromlist_m<F>, kFromlistDocs[F]),
      VZ_METHOD("getAttr", getAttr_m<F>, kGetAttrDocs[F]),
      VZ_METHOD("setAttr", setAttr_m<F>, kSetAttrDocs[F]),
      VZ_METHOD("prefetchAttr", prefetchAttr_m<F>, nullptr),
      VZ_METHOD("shape", (array_member<F, 2>), docs::shape),
      VZ_METHOD("size", (array_member<F, 3>), docs::size),
      VZ_METHOD("ndim", (array_member<F, 4>), docs::ndim),
      VZ_METHOD("_typename", typename_m<F>, nullptr),
      VZ_METHOD("_typeenum", typeenum_m<F>, nullptr),
  };
};

}  // namespace

const Family &family(int f) { return kFamilies[f]; }

// Null until keep() has stored the class; the pointer is borrowed from the module state.
PyTypeObject *built(int f) { return type_of(f); }

// Unlike construct, this calls the class, so argument binding and __init__ run as they would from
// Python. It may be reached before the class exists, hence the explicit RuntimeError.
Ref make(int f, PyObject *arr) {
  PyObject *cls = reinterpret_cast<PyObject *>(type_of(f));
  if (!cls) {
    PyErr_Format(PyExc_RuntimeError, "%s is not built yet", family(f).name);
    return Ref();
  }
  return Ref(PyObject_CallOneArg(cls, arr));
}

// Reads the array field first, then the model, and reports the first one that is missing. An
// exception is set when this returns false. Pass a fresh Fields: if the array field is missing,
// out.cmodel is left untouched, and an old value in it would be taken for success.
bool fields_of(int f, PyObject *self, Fields &out) {
  if (!init_statics(f)) return false;
  out.arr.reset(elements::read_field(self, field_of(f)));
  if (out.arr) out.cmodel.reset(elements::read_field(self, names().cmodel));
  if (out.cmodel) return true;
  if (!PyErr_Occurred()) raise_missing(self, out.arr ? names().cmodel : field_of(f));
  return false;
}

// Fills a new int32 array, shaped like the handle's array, with one state per element. p points
// into the memory of out, so it is valid only while out is held; n is the total number of elements
// over all dimensions.
bool states_of(int f, const Fields &fl, Ref &out, int **p, Py_ssize_t *n) {
  Ref shape(PyObject_GetAttrString(fl.arr.get(), "shape"));
  Buffer buf;
  if (!shape || !size_of(fl.arr.get(), n) || !new_array(shape.get(), "int32", out, buf))
    return false;
  *p = static_cast<int *>(buf.data());
  bool foreign;
  return read_kind_states(kFamilies[f].kind, fl.arr.get(), nullptr, *p, &foreign);
}

PyMethodDef *def(int f, int which) {
  // f is a runtime value while Defs needs a constant, so the switch maps one to the other. Any
  // value besides the first two selects MGenConstr.
  switch (f) {
    case kMConstr: return &Defs<kMConstr>::table[which];
    case kMQConstr: return &Defs<kMQConstr>::table[which];
    default: return &Defs<kMGenConstr>::table[which];
  }
}

// Takes over the reference and hands it to the module state. An empty Ref from a failed build is
// reported as false, leaving the old class in place. Py_XSETREF stores the new class before
// releasing the old one, so code run by that release already sees the new one.
bool keep(int f, Ref cls) {
  if (!cls) return false;
  Py_XSETREF(type_of(f), reinterpret_cast<PyTypeObject *>(cls.release()));
  return true;
}

// For the families that have a count method and prefetchAttr. It registers the kCount entry, so f
// must be a family whose count_name is not null.
bool define_linear_like(int f, const char *doc) {
  ClassBuilder cls(kFamilies[f].name, doc);
  cls.method(def(f, kInit))
      .method(def(f, kDir))
      .method(def(f, kRepr))
      .method(def(f, kGetitem))
      .method(def(f, kGetattr))
      .method(def(f, kSetattr))
      .method(def(f, kItem))
      .method(def(f, kIdxarr))
      .method(def(f, kCount))
      .method(def(f, kTolist))
      .classmethod(def(f, kFromlist))
      .method(def(f, kGetAttr))
      .method(def(f, kSetAttr))
      .method(def(f, kPrefetchAttr))
      .property("shape", def(f, kShape))
      .property("size", def(f, kSize))
      .property("ndim", def(f, kNdim))
      .property("_typename", def(f, kTypename))
      .property("_typeenum", def(f, kTypeenum));
  return keep(f, cls.build());
}

}  // namespace vz::matrix::mc
