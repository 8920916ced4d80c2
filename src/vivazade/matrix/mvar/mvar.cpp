// The MVar class: construction, conversions, printed form, dir(), shape
// properties, the index-state array and the routing of attribute syntax.
#include "matrix/mvar/mvar.hpp"

#include <climits>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "elements/var.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/fieldset.hpp"
#include "matrix/core/matrixstate.hpp"
#include "matrix/mvar/attrvalues.hpp"
#include "matrix/core/states.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"
#include "toolkit/pymem.hpp"
#include "toolkit/watch.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix {

using elements::names;

namespace {

// Builds the MVar class, a handle with two fields: `_vararr`, a numpy object array of Var objects,
// and `_cmodel`, the model of its first element, or None when empty. New handles come from the
// constructor, fromlist, fromvar or construct, which the indexing members use too. Members start
// by reading the fields through vararr_of or fields_of, which first make sure the interned names
// exist. Attribute syntax that ordinary lookup does not settle is routed to getAttr and setAttr.
// define_mvar must have stored the class in the shared state before construct can make an instance
// directly.
bool init_statics() {
  MatrixState &s = state();
  if (!s.vararr && !(s.vararr = PyUnicode_InternFromString("_vararr"))) return false;
  if (!FieldSet::no_args()) return false;
  return elements::init_names();
}

// The element of `arr` first in C order (numpy's arr.flat[0]).
Ref first_of(PyObject *arr) {
  Ref flat(PyObject_GetAttrString(arr, "flat"));
  Ref zero(flat ? PyLong_FromLong(0) : nullptr);
  return zero ? Ref(PyObject_GetItem(flat.get(), zero.get())) : Ref();
}

// `_cmodel` of the first element, or None for an empty array.
Ref first_model(PyObject *arr) {
  Py_ssize_t n;
  if (!size_of(arr, &n)) return Ref();
  // None stands for "no model" and goes with an empty array; elements_own_live and the attribute
  // operations rely on that pairing.
  if (n == 0) return Ref::borrow(Py_None);
  Ref first = first_of(arr);
  return first ? Ref(PyObject_GetAttr(first.get(), names().cmodel)) : Ref();
}

// The constructor's steps on `self` for any argument.
bool init_from(PyObject *self, PyObject *arg) {
  // Accepts a Var, an ndarray or anything numpy can make an array of; the first and last give a
  // DeprecationWarning. When warnings are turned into errors PyErr_WarnEx returns below 0 and the
  // construction stops there.
  if (!numpy()) return false;
  Ref arr = Ref::borrow(arg);
  const int var = is_var(arg);
  if (var < 0) return false;
  if (var) {
    if (PyErr_WarnEx(PyExc_DeprecationWarning,
                     "The MVar constructor is deprecated, use MVar.fromvar instead", 1) < 0)
      return false;
    // The Var is put in a list, so this form gives a handle of shape (1,), unlike fromvar, which
    // gives one of zero dimensions.
    arr.reset(PyList_New(1));
    if (!arr) return false;
    PyList_SET_ITEM(arr.get(), 0, Py_NewRef(arg));
  } else {
    const int nd = is_ndarray(arg);
    if (nd < 0) return false;
    if (!nd && PyErr_WarnEx(PyExc_DeprecationWarning,
                            "The MVar constructor is deprecated, use MVar.fromlist instead",
                            1) < 0)
      return false;
  }
  // The copy keeps later changes to the caller's array out of the handle. The model is read from
  // it before either field is set, so an element without `_cmodel` leaves both fields unset.
  Ref copy = np_call("array", {arr.get()}, {{"copy", Py_True}});
  Ref cmodel = copy ? first_model(copy.get()) : Ref();
  return cmodel && PyObject_SetAttr(self, state().vararr, copy.get()) == 0 &&
         PyObject_SetAttr(self, names().cmodel, cmodel.get()) == 0;
}

PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "arr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_statics()) return nullptr;
  return init_from(a[0], a[1]) ? none() : nullptr;
}

// The index states of the matrix variable's elements.
struct States : PyMemArray<int> {
  Py_ssize_t n = 0;
  // Allocates for the current size of `arr` and reads one state per element. A caller that has no
  // use for the foreign flag may leave it out; read_states still gets a valid place to write it.
  bool read(PyObject *arr, PyObject *own = nullptr, bool *foreign = nullptr) {
    bool unused = false;
    return size_of(arr, &n) && alloc(n) && read_states(arr, own, p, foreign ? foreign : &unused);
  }
};

PyObject *idxarr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_idxarr", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  Ref shape = arr ? Ref(PyObject_GetAttrString(arr.get(), "shape")) : Ref();
  if (!shape) return nullptr;
  Ref out;
  Buffer buf;
  // The states are written straight into the memory of a new int32 array with the handle's own
  // shape. No owning model is passed, and the foreign flag is not looked at.
  if (!new_array(shape.get(), "int32", out, buf)) return nullptr;
  bool foreign;
  if (!read_states(arr.get(), nullptr, static_cast<int *>(buf.data()), &foreign)) return nullptr;
  return out.release();
}

PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  Ref shape = arr ? Ref(PyObject_GetAttrString(arr.get(), "shape")) : Ref();
  States st;
  if (!shape || !st.read(arr.get())) return nullptr;
  bool awaiting = false, removed = false;
  for (Py_ssize_t i = 0; i < st.n; ++i) {
    // A state of -1 counts as awaiting an update and -2 or below as removed; both marks can appear
    // for one array.
    awaiting |= st.p[i] == -1;
    removed |= st.p[i] <= -2;
  }
  Ref text(PyObject_Repr(arr.get()));
  if (!text) return nullptr;
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text.get());
  // Searches from the end for the comma before numpy's dtype suffix: `array([a, b], dtype=object)`
  // is cut to `array([a, b]`, and the format below adds the closing bracket. FindChar gives -1 for
  // no comma and -2 for an error, so the two are handled apart.
  Py_ssize_t last = PyUnicode_FindChar(text.get(), ',', 0, len, -1);
  if (last == -2) return nullptr;
  if (last == -1) last = len > 0 ? len - 1 : 0;  // text[:-1], as a slice at -1 cuts
  Ref cut(PyUnicode_Substring(text.get(), 0, last));
  if (!cut) return nullptr;
  return PyUnicode_FromFormat("<MVar %S%s%s>\n%U)", shape.get(), awaiting ? " *awaiting update*" : "",
                              removed ? " (some removed)" : "", cut.get());
}

PyObject *dir_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Solver names only for elements of one live model; none for an
  // instance without fields (made by __new__ alone).
  Fields f;
  int live = 0;
  if (fields_of(a[0], f)) {
    // Below 0 an error is pending; 0 means a freed model or elements of different models, and the
    // listing is then made without a model.
    if ((live = elements_own_live(f)) < 0) return nullptr;
  } else if (!vz::clear_expected(PyExc_AttributeError)) {
    return nullptr;
  }
  return attr::dir_listing(a[0], live ? f.cmodel.get() : nullptr, 1);
}

PyObject *getattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  Fields f;
  // The fields are read while the arguments are evaluated, so a failed read has its error pending
  // when routes_to_getattr starts, as that function expects.
  if (!routes_to_getattr(self, name, fields_of(self, f))) return nullptr;
  // The direct call is taken only for the exact class while the watch that define_mvar armed on
  // getAttr holds. A subclass or a replaced getAttr goes through the method call, so an override
  // is run.
  if (Py_TYPE(self) == state().mvar && state().mvar_getattr.holds(Py_TYPE(self)))
    return get_attr(self, name);
  return PyObject_CallMethodOneArg(self, names().getAttr, name);
}

PyObject *setattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  // Must come before the first character is read: PyUnicode_READ_CHAR does not check that it was
  // given a string.
  if (!attr::settable_name(name)) return nullptr;
  // Names with a leading underscore are fields of the instance and never reach the solver. The
  // constructor depends on this when it sets `_vararr` and `_cmodel`.
  if (PyUnicode_READ_CHAR(name, 0) == '_')
    return elements::store_field(self, name, a[2]) ? none() : nullptr;
  if (Py_TYPE(self) == state().mvar && state().mvar_setattr.holds(Py_TYPE(self)))
    return set_attr(self, name, a[2]) ? none() : nullptr;
  // The vectorcall form of a method call takes self as the first argument and counts it, hence 3.
  PyObject *margs[] = {self, name, a[2]};
  return PyObject_VectorcallMethod(names().setAttr, margs, 3, nullptr);
}

PyObject *copy_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  return arr ? construct(arr.get(), false) : nullptr;
}

// Members that hand one thing of `_vararr` on: a method's result or an
// attribute's value.
struct ArrayMember {
  const char *name;
  bool call;
};
// The position in this table is the template argument of array_member, so the definitions below,
// from array_member<0> for tolist to array_member<4> for size, must follow any change of order.
constexpr ArrayMember kArrayMembers[] = {
    {"tolist", true}, {"item", true}, {"shape", false}, {"ndim", false}, {"size", false}};

template <int K>
PyObject *array_member(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // Each instantiation has its own static signature, so an argument error names the right member.
  static const Signature sig(kArrayMembers[K].name, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref arr = vararr_of(a[0]);
  if (!arr) return nullptr;
  return kArrayMembers[K].call ? PyObject_CallMethod(arr.get(), kArrayMembers[K].name, nullptr)
                               : PyObject_GetAttrString(arr.get(), kArrayMembers[K].name);
}

PyObject *typename_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typename", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? PyUnicode_FromString("MVar") : nullptr;
}

PyObject *typeenum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typeenum", {"self"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? PyLong_FromLong(1) : nullptr;
}

// fromiter takes an exact count from numpy 1.23 on; asked once.
int fromiter_ok() {
  static int ok = -1;
  if (ok >= 0) return ok;
  Ref version = np_attr("__version__");
  Ref lib = version ? np_attr("lib") : Ref();
  Ref nv = lib ? Ref(PyObject_CallMethod(lib.get(), "NumpyVersion", "O", version.get())) : Ref();
  Ref floor(nv ? PyUnicode_FromString("1.23.0") : nullptr);
  const int r = floor ? PyObject_RichCompareBool(nv.get(), floor.get(), Py_GE) : -1;
  // Only a definite answer is kept. After a failure `ok` stays -1, the error is reported to the
  // caller, and the next call asks again.
  if (r >= 0) ok = r;
  return r;
}

// Whether every item of the list is a Var, stopping at the first that is not.
int all_vars(PyObject *list) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    // is_var can run Python code through the isinstance test, and that code could change the list.
    // So the item is held by a reference, and the loop reads the list's size anew each round. An
    // empty list gives 1.
    Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    const int r = is_var(item.get());
    if (r <= 0) return r;
  }
  return 1;
}

// Sets the ValueError with the element's formatted text; when formatting itself fails, that error
// stands instead.
PyObject *raise_not_var(PyObject *elem) {
  Ref empty(PyUnicode_FromString(""));
  Ref text(empty ? PyObject_Format(elem, empty.get()) : nullptr);
  if (text)
    PyErr_Format(PyExc_ValueError,
                 "MVar.fromlist expects a list of Vars, '%U' is not valid input", text.get());
  return nullptr;
}

PyObject *fromlist_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("fromlist", {"varlist"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return mvar_fromlist(a[0]).release();
}

}  // namespace

// Has two ways. A flat list holding only Vars goes through numpy.fromiter with its exact length.
// Everything else, such as [[a, b], [c, d]], a tuple or a list with a wrong item, goes through
// numpy.array, which works out the shape, and has its elements checked afterwards.
Ref mvar_fromlist(PyObject *varlist) {
  if (!init_statics() || !numpy()) return Ref();
  Ref object(PyUnicode_FromString("O"));
  if (!object) return Ref();
  int fast = fromiter_ok();
  // A nested list ends all_vars at its first item, so trying the fast way costs it little.
  if (fast > 0) fast = PyList_Check(varlist) ? all_vars(varlist) : 0;
  if (fast < 0) return Ref();
  Ref arr;
  if (fast) {
    Ref count(PyLong_FromSsize_t(PyList_GET_SIZE(varlist)));
    arr = count ? np_call("fromiter", {varlist}, {{"dtype", object.get()}, {"count", count.get()}})
                : Ref();
    if (!arr) return Ref();
  } else {
    arr = np_call("array", {varlist}, {{"dtype", object.get()}});
    ObjectWalk walk;
    if (!arr || !walk.open(arr.get())) return Ref();
    PyTypeObject *var = elements::var_type();
    // The first callback compares the type pointer alone. The second makes the full test, which
    // also accepts subclasses, and raises for an element that is no Var; a failed isinstance test
    // keeps its own error.
    bool ok = walk.each([&](Py_ssize_t, PyObject *e) { return Py_TYPE(e) == var ? 1 : 0; },
                        [&](Py_ssize_t, PyObject *e) {
                          const int r = is_var(e);
                          if (r == 0) raise_not_var(e);
                          return r > 0;
                        });
    if (!ok) return Ref();
  }
  // The array was made in this function and no one else holds it, so it is taken without a copy.
  return Ref(construct(arr.get(), true));
}

namespace {

PyObject *fromvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("fromvar", {"var"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_statics()) return nullptr;
  Ref object(PyUnicode_FromString("O"));
  // With an object dtype the Var itself becomes the single cell of an array of shape ().
  Ref arr = object ? np_call("array", {a[0]}, {{"dtype", object.get()}}) : Ref();
  return arr ? construct(arr.get(), true) : nullptr;
}

PyMethodDef kInit = VZ_METHOD("__init__", init_m, nullptr);
PyMethodDef kDir = VZ_METHOD("__dir__", dir_m, nullptr);
PyMethodDef kRepr = VZ_METHOD("__repr__", repr_m, nullptr);
PyMethodDef kCopy = VZ_METHOD("copy", copy_m, docs::copy);
PyMethodDef kTolist = VZ_METHOD("tolist", array_member<0>, docs::tolist);
PyMethodDef kFromlist = VZ_METHOD("fromlist", fromlist_m, docs::fromlist);
PyMethodDef kFromvar = VZ_METHOD("fromvar", fromvar_m, docs::fromvar);
PyMethodDef kItem = VZ_METHOD("item", array_member<1>, docs::item);
PyMethodDef kTypename = VZ_METHOD("_typename", typename_m, nullptr);
PyMethodDef kTypeenum = VZ_METHOD("_typeenum", typeenum_m, nullptr);
PyMethodDef kGetattr = VZ_METHOD("__getattr__", getattr_m, nullptr);
PyMethodDef kSetattr = VZ_METHOD("__setattr__", setattr_m, nullptr);
PyMethodDef kIdxarr = VZ_METHOD("_idxarr", idxarr_m, nullptr);
PyMethodDef kShape = VZ_METHOD("shape", array_member<2>, docs::shape);
PyMethodDef kNdim = VZ_METHOD("ndim", array_member<3>, docs::ndim);
PyMethodDef kSize = VZ_METHOD("size", array_member<4>, docs::size);

}  // namespace

// The pointer is borrowed from the shared state, which keeps the reference.
PyTypeObject *mvar_type() { return state().mvar; }

// Returns false with an error pending in each case, which __dir__ and __getattr__ then sort out.
// `out` must be newly made: `cmodel` is not reset when `_vararr` is absent, and an old value there
// would pass for success.
bool fields_of(PyObject *self, Fields &out) {
  if (!init_statics()) return false;
  out.vararr.reset(elements::read_field(self, state().vararr));
  if (out.vararr) out.cmodel.reset(elements::read_field(self, names().cmodel));
  if (out.cmodel) return true;
  // A null without an error means the instance has no such field, as after __new__ alone; the miss
  // names the first of the two that is absent.
  if (!PyErr_Occurred()) raise_missing(self, out.vararr ? names().cmodel : state().vararr);
  return false;
}

// Needs `_vararr` only, so members that never touch the model work without reading `_cmodel`.
Ref vararr_of(PyObject *self) {
  if (!init_statics()) return Ref();
  Ref arr(elements::read_field(self, state().vararr));
  if (!arr && !PyErr_Occurred()) raise_missing(self, state().vararr);
  return arr;
}

// Gives 1, 0 or -1 with an error set. Comparing the type pointer settles the common case without
// running Python code; the isinstance test against the global `Var` covers subclasses.
int is_var(PyObject *obj) {
  PyTypeObject *var = elements::var_type();
  if (var && Py_TYPE(obj) == var) return 1;
  Ref cls = global("Var");
  return cls ? PyObject_IsInstance(obj, cls.get()) : -1;
}

bool size_of(PyObject *arr, Py_ssize_t *n) {
  Ref size(PyObject_GetAttrString(arr, "size"));
  *n = size ? PyLong_AsSsize_t(size.get()) : -1;
  // A size is never negative, so -1 together with a pending error marks a failure.
  return !(*n == -1 && PyErr_Occurred());
}

// Makes a handle over `arr`. Pass `fresh` as true only for an array that nobody else uses or
// shares memory with, because it is then stored as it is; otherwise init_from copies it.
PyObject *construct(PyObject *arr, bool fresh) {
  if (!init_statics()) return nullptr;
  PyObject *cls = elements::global_now(names().MVar);
  if (!cls) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'MVar' is not defined");
    return nullptr;
  }
  // If the global name MVar has been bound to something else, that object is called with the array
  // and decides the result, and `fresh` plays no part.
  if (cls != reinterpret_cast<PyObject *>(state().mvar)) return PyObject_CallOneArg(cls, arr);
  // Creates the bare instance through object's own tp_new, so __init__ is not run; the fields are
  // set by the lines that follow.
  Ref self(PyBaseObject_Type.tp_new(state().mvar, FieldSet::no_args(), nullptr));
  if (!self) return nullptr;
  if (!fresh) return init_from(self.get(), arr) ? self.release() : nullptr;
  Ref cmodel = first_model(arr);
  if (!cmodel || !elements::store_field(self.get(), state().vararr, arr) ||
      !elements::store_field(self.get(), names().cmodel, cmodel.get()))
    return nullptr;
  return self.release();
}

bool read_states(PyObject *arr, PyObject *own, int *out, bool *foreign) {
  return read_kind_states(elements::kVar, arr, own, out, foreign);
}

// Gives 1 when the handle is empty or all its elements belong to its live model, 0 for a freed
// model or a foreign element, and -1 with an error set. The capsule is tested first, so elements
// of a freed model are not read.
int elements_own_live(const Fields &f) {
  PyObject *cm = f.cmodel.get();
  if (cm == Py_None) return 1;  // no elements: _attrlist asks no model
  if (PyCapsule_CheckExact(cm)) {
    const int dead = is_dead(cm);
    if (dead) return dead < 0 ? -1 : 0;
  }
  States st;
  bool foreign = false;
  return st.read(f.vararr.get(), cm, &foreign) ? !foreign : -1;
}

}  // namespace vz::matrix

namespace vz::body {

// Builds the class and puts it in the shared state, after which construct and the exact-type tests
// of __getattr__ and __setattr__ can work with it.
bool define_mvar() {
  using namespace vz::matrix;
  if (!init_statics()) return false;
  ClassBuilder cls("MVar", docs::mvar);
  // Numpy gives way in a binary operation to an operand with a higher priority than its own
  // arrays, so `ndarray + mvar` reaches the reflected method of the handle.
  cls.attr("__array_priority__", PyLong_FromLong(100))
      .method(&kInit)
      .method(&kDir)
      .method(&kRepr)
      .method(&kCopy)
      .method(&kTolist)
      .staticmethod(&kFromlist)
      .staticmethod(&kFromvar)
      .method(transpose_def())
      .property("T", T_def())
      .method(reshape_def())
      .method(getitem_def())
      .method(&kItem)
      .property("_typename", &kTypename)
      .property("_typeenum", &kTypeenum)
      .method(&kGetattr)
      .method(&kSetattr)
      .method(squeeze_def())
      .method(&kIdxarr)
      .method(diagonal_def())
      .method(indexed_data_def())
      .method(getAttr_def())
      .method(setAttr_def())
      .method(prefetchAttr_def())
      .property("shape", &kShape)
      .property("ndim", &kNdim)
      .property("size", &kSize)
      // Unhashable, as a class that defines __eq__ without __hash__ is.
      .attr("__hash__", Py_NewRef(Py_None));
  Ref built = cls.build();
  if (!built) return false;
  MatrixState &s = matrix::state();
  // The state takes over the reference from `built`, and a class stored earlier is released.
  Py_XSETREF(s.mvar, reinterpret_cast<PyTypeObject *>(built.release()));
  // The watches are armed on the stored class, so this has to follow the assignment. A false
  // result from either makes the definition fail.
  return s.mvar_getattr.arm(s.mvar, names().getAttr) && s.mvar_setattr.arm(s.mvar, names().setAttr);
}

}  // namespace vz::body
