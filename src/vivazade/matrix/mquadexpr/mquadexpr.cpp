// The MQuadExpr class: constructor and its invariants, the state test, the
// compact-allowed rule, the shape members, item() and the printed form.
#include "matrix/mquadexpr/mquadexpr.hpp"

#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/fieldset.hpp"
#include "matrix/core/matrixstate.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// The class as built and its three field names live in the module state.
FieldSet &fields() { return state().mqe_fields; }
// The index order 0 `_qearr`, 1 `_quadparts`, 2 `_ndle` is shared by these accessors, by the
// argument order of set() and bare(), and by the array that mqe_fields() reads. The MqeFields
// struct declares its members in another order, so they are assigned by name there. Changing one
// place means changing all of them.
PyObject *qearr_name() { return fields().name(0); }
PyObject *parts_name() { return fields().name(1); }
PyObject *ndle_name() { return fields().name(2); }

// The methods here call this before they use a field name; false ends the call with a null or -1
// result.
bool init_statics() { return fields().ready(); }

// 1 when obj.shape == want, 0 when not, -1 on error.
int shape_is(PyObject *obj, PyObject *want) {
  Ref shape = shape_of(obj);
  // A failed shape lookup and a failed comparison both come out as -1, so callers can pass the
  // result straight to holds().
  return shape ? PyObject_RichCompareBool(shape.get(), want, Py_EQ) : -1;
}

// An assertion result: true when `r` > 0, else false (AssertionError for 0).
bool holds(int r) { return r > 0 || (r == 0 && fail_assert()); }

// The checks of one quad part (x, Q, y); the unpackings always run, the
// rest only when `check`.
bool check_part(PyObject *part, bool check) {
  // These three references own the unpacked items; the raw pointers x, Q and y below stay valid
  // only as long as they live.
  Ref xQy[3];
  if (!unpack(part, xQy, 3)) return false;
  PyObject *x = xQy[0].get(), *Q = xQy[1].get(), *y = xQy[2].get();
  if (check) {
    // The type test comes first because the dtype tests read `data`, `row` and `col`, which are
    // the arrays of a COO matrix. A CSR matrix fails here.
    Ref coo(PyObject_GetAttrString(scipy_sparse(), "coo_matrix"));
    if (!coo || !holds(PyObject_IsInstance(Q, coo.get()))) return false;
    if (!holds(float64_dtype(Q, "data")) || !holds(integer_dtype(Q, "row")) ||
        !holds(integer_dtype(Q, "col")))
      return false;
  }
  // Q's shape is read and unpacked even without `check`, so a part whose Q lacks a two-item shape
  // is refused in either mode.
  Ref shape(PyObject_GetAttrString(Q, "shape"));
  Ref mn[2];
  if (!shape || !unpack(shape.get(), mn, 2)) return false;
  if (!check) return true;
  PyObject *mvar = reinterpret_cast<PyObject *>(mvar_type());
  // The extents are wrapped in one-item tuples to compare with whole shapes. For Q of shape (3,
  // 2), x must have shape (3,) and y shape (2,); an x of shape (3, 1) fails.
  Ref m1(PyTuple_Pack(1, mn[0].get())), n1(PyTuple_Pack(1, mn[1].get()));
  return m1 && n1 && holds(PyObject_IsInstance(x, mvar)) && holds(shape_is(x, m1.get())) &&
         holds(PyObject_IsInstance(y, mvar)) && holds(shape_is(y, n1.get()));
}

// Chooses the state from the arguments: a `qearr` other than None gives the full state, anything
// else the compact one. The type and shape checks run only while assertions are on; the iteration
// over the quad parts runs in both modes.
PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "qearr", "quadparts", "ndle"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!init_statics() || !numpy()) return nullptr;
  PyObject *self = a[0];
  // Arguments left out arrive as null slots and are turned into None, so that omitting one and
  // passing None mean the same from here on.
  PyObject *qearr = a[1] ? a[1] : Py_None, *parts = a[2] ? a[2] : Py_None,
           *ndle = a[3] ? a[3] : Py_None;
  const int check = asserts_on();
  if (check < 0) return nullptr;
  // fail_assert() sets the exception and the comma operator then discards its value, which leaves
  // nullptr as the result.
  if (check && ndle == Py_None) return fail_assert(), nullptr;
  if (qearr != Py_None) {
    if (check) {
      if (parts != Py_None) return fail_assert(), nullptr;
      Ref qshape = shape_of(qearr);
      if (!qshape || !holds(shape_is(ndle, qshape.get()))) return nullptr;
    }
    // The full state stores None for the parts whatever was passed, which keeps the rule that one
    // of the two fields is None.
    return fields().set(self, qearr, Py_None, ndle) ? none() : nullptr;
  }
  // SciPy is asked for only on the compact path, since only the check of quad parts uses it.
  if (!scipy_sparse()) return nullptr;
  if (check) {
    if (parts == Py_None) return fail_assert(), nullptr;
    // The shape comes from the linear part, because a compact expression has no element array to
    // take it from.
    Ref shape = shape_of(ndle);
    if (!shape || !holds(mqe_allows_compact(shape.get()))) return nullptr;
    Ref size(PyObject_GetAttrString(ndle, "size"));
    const Py_ssize_t n = size ? PyLong_AsSsize_t(size.get()) : -1;
    if (n < 0) return nullptr;
    // Without elements there is nothing a quad part could be added to. With `ndle` of shape (0,),
    // size is 0 and `quadparts` must be empty.
    if (n == 0) {
      const Py_ssize_t len = PyObject_Length(parts);
      if (len < 0) return nullptr;
      if (len != 0) return fail_assert(), nullptr;
    }
  }
  // With assertions off, this is where `quadparts` of None fails, as None cannot be iterated.
  Ref it(PyObject_GetIter(parts));
  if (!it) return nullptr;
  while (Ref part{PyIter_Next(it.get())}) {
    if (!check_part(part.get(), check)) return nullptr;
  }
  // PyIter_Next() returns null both at the end and on an error; only the pending exception tells
  // the two apart.
  if (PyErr_Occurred()) return nullptr;
  return fields().set(self, Py_None, parts, ndle) ? none() : nullptr;
}

// A one-argument method giving the truth of `Test` (1, 0, or -1 on error).
template <int (*Test)(PyObject *), const char *Name, const char *Arg>
PyObject *predicate_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // Each instantiation of the template has its own static Signature, so the two predicates do not
  // share a name or an argument list.
  static const Signature sig(Name, {Arg});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int r = Test(a[0]);
  return r < 0 ? nullptr : PyBool_FromLong(r);
}
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kIsCompactName[] = "_is_compact", kAllowsName[] = "_allows_compact",
               kSelf[] = "self", kShapeArg[] = "shape";

// Takes the shape from `_ndle` in both states, then confirms that the rest of the object agrees
// with it before handing it out.
PyObject *shape_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("shape", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  Ref ndle(PyObject_GetAttr(a[0], ndle_name()));
  Ref ret = ndle ? shape_of(ndle.get()) : Ref();
  // Each failure is passed on as -1 through `compact` and `check`, so the single test below covers
  // them all and the exception already set is kept.
  const int compact = ret ? mqe_is_compact(a[0]) : -1;
  const int check = compact < 0 ? -1 : asserts_on();
  if (check < 0) return nullptr;
  if (check) {
    // In the full state the element array must have the same shape as the linear part; in the
    // compact state the shape itself must be one the compact rule admits.
    if (!compact) {
      Ref qearr(PyObject_GetAttr(a[0], qearr_name()));
      if (!qearr || !holds(shape_is(qearr.get(), ret.get()))) return nullptr;
    } else if (!holds(mqe_allows_compact(ret.get()))) {
      return nullptr;
    }
  }
  return ret.release();
}

template <int K>
PyObject *ndle_attr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // K selects one string that serves both as the method's name and as the attribute read from
  // `_ndle`: 0 is `ndim`, 1 is `size`. The state is not tested here.
  static const char *const kNames[] = {"ndim", "size"};
  static const Signature sig(kNames[K], {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  Ref ndle(PyObject_GetAttr(a[0], ndle_name()));
  return ndle ? PyObject_GetAttrString(ndle.get(), kNames[K]) : nullptr;
}

// The element as a new QuadExpr: the cell plus a copy of the linear element.
PyObject *item_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("item", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics()) return nullptr;
  const int compact = mqe_is_compact(a[0]);
  if (compact < 0) return nullptr;
  // The compact state has no element array, so the full form is made first and its own `item` is
  // called, which then takes the path below.
  if (compact) {
    Ref full = mqe_to_full(a[0]);
    return full ? PyObject_CallMethod(full.get(), "item", nullptr) : nullptr;
  }
  Ref qearr(PyObject_GetAttr(a[0], qearr_name()));
  // NumPy's item() raises ValueError unless the array holds exactly one element, so larger
  // expressions end here.
  Ref cell = qearr ? call_method(qearr.get(), "item", {}) : Ref();
  if (!cell) return nullptr;
  // An object array can hold anything, so the cell's type is confirmed before it is used as a
  // quadratic expression.
  if (!expr::is_quadexpr(cell.get())) return not_quadexpr(cell.get()), nullptr;
  Ref ndle(PyObject_GetAttr(a[0], ndle_name()));
  Ref lin = ndle ? call_method(ndle.get(), "item", {}) : Ref();
  // The cell is the object stored in the array and holds quadratic terms only; the sum adds the
  // linear terms and constant and gives the caller the result instead of the cell.
  return lin ? PyNumber_Add(cell.get(), lin.get()) : nullptr;
}

// " " + str(o): the element formatter of the printed form.
PyObject *format_cell(PyObject *, PyObject *o) {
  // A failed str() leaves `text` null, which keeps `blank` null as well, so the concatenation is
  // not reached.
  Ref text(PyObject_Str(o));
  Ref blank(text ? PyUnicode_FromString(" ") : nullptr);
  return blank ? PyUnicode_Concat(blank.get(), text.get()) : nullptr;
}

// PyCFunction_New() keeps a pointer to this definition instead of copying it, so it must have
// static storage.
PyMethodDef kFormatCell = {"_format_cell", format_cell, METH_O, nullptr};

// repr(numpy.asarray(qearr + learr)) under the object formatter.
Ref array_text(PyObject *qearr, PyObject *learr) {
  Ref fmt(PyCFunction_New(&kFormatCell, nullptr));
  Ref formatter(fmt ? Py_BuildValue("{sO}", "object", fmt.get()) : nullptr);
  // The printoptions context manager is driven by hand, as a `with` block would do it. Until
  // `__enter__` succeeds there is nothing to restore, hence the plain return on failure.
  Ref ctx = formatter ? np_call("printoptions", {}, {{"formatter", formatter.get()}}) : Ref();
  Ref entered = ctx ? call_method(ctx.get(), "__enter__", {}) : Ref();
  if (!entered) return Ref();
  Ref sum(PyNumber_Add(qearr, learr));
  // NumPy gives back the bare element when two zero-dimensional object arrays are added; asarray()
  // makes it an array again, so that the repr has the `array(...)` form.
  Ref arr = sum ? np_call("asarray", {sum.get()}) : Ref();
  Ref text(arr ? PyObject_Repr(arr.get()) : nullptr);
  // The options are restored on every path, the first error kept.
  PyObject *type, *value, *tb;
  // The pending error is set aside first, because `__exit__` is Python code and must not be called
  // with an exception set. `type` is null when nothing failed.
  PyErr_Fetch(&type, &value, &tb);
  Ref exited = call_method(ctx.get(), "__exit__", {Py_None, Py_None, Py_None});
  if (type) {
    // Puts the saved error back and takes over its references; an error raised by `__exit__`
    // itself is replaced.
    PyErr_Restore(type, value, tb);
    return Ref();
  }
  return exited ? text : Ref();
}

// Prints the full form of the expression, but leaves a trace of the compact state in the blanks
// before the `>`.
PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_statics() || !numpy()) return nullptr;
  const int compact = mqe_is_compact(a[0]);
  if (compact < 0) return nullptr;
  const char *marker = "";
  Ref target = Ref::borrow(a[0]);
  if (compact) {
    Ref parts(PyObject_GetAttr(a[0], parts_name()));
    const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
    if (n < 0) return nullptr;
    // The number of blanks tells the number of quad parts: one for none, two for one, three for
    // two or more. A full expression prints none.
    marker = n == 0 ? " " : n == 1 ? "  " : "   ";
    // The parts were counted above because the full form no longer carries them.
    target = mqe_to_full(a[0]);
    if (!target) return nullptr;
  }
  Ref ndle(PyObject_GetAttr(target.get(), ndle_name()));
  const int lcompact = ndle ? mle_is_compact(ndle.get()) : -1;
  if (lcompact < 0) return nullptr;
  // The linear part has a compact state of its own, independent of this one, and must be full
  // before `_learr` is read.
  if (lcompact && !(ndle = mle_to_full(ndle.get()))) return nullptr;
  Ref learr(PyObject_GetAttrString(ndle.get(), "_learr"));
  Ref qearr(learr ? PyObject_GetAttr(target.get(), qearr_name()) : nullptr);
  Ref text = qearr ? array_text(qearr.get(), learr.get()) : Ref();
  if (!text) return nullptr;
  const Py_ssize_t len = PyUnicode_GetLength(text.get());
  Ref comma(PyUnicode_FromString(","));
  // Searches backwards for the last comma, which in an object array's repr stands before
  // `dtype=object)`. The result is -1 when there is none and -2 on an error.
  const Py_ssize_t last = comma ? PyUnicode_Find(text.get(), comma.get(), 0, len, -1) : -2;
  if (last == -2) return nullptr;
  // str[:last] as Python slices it: -1 (no comma) drops the last character.
  Ref head(PyUnicode_Substring(text.get(), 0, last < 0 ? (len > 0 ? len - 1 : 0) : last));
  Ref shape = head ? shape_of(target.get()) : Ref();
  Ref shape_text(shape ? PyObject_Str(shape.get()) : nullptr);
  return shape_text ? PyUnicode_FromFormat("<MQuadExpr %U%s>\n%U)", shape_text.get(), marker,
                                           head.get())
                    : nullptr;
}

PyMethodDef kInit = VZ_METHOD("__init__", init_m, nullptr);
PyMethodDef kRepr = VZ_METHOD("__repr__", repr_m, nullptr);
PyMethodDef kShape = VZ_METHOD("shape", shape_m, mqedocs::shape);
PyMethodDef kNdim = VZ_METHOD("ndim", ndle_attr_m<0>, mqedocs::ndim);
PyMethodDef kSize = VZ_METHOD("size", ndle_attr_m<1>, mqedocs::size);
// The template is wrapped in parentheses because the commas between its arguments would otherwise
// split the macro's arguments.
PyMethodDef kIsCompact =
    VZ_METHOD(kIsCompactName, (predicate_m<mqe_is_compact, kIsCompactName, kSelf>), nullptr);
PyMethodDef kAllows =
    VZ_METHOD(kAllowsName, (predicate_m<mqe_allows_compact, kAllowsName, kShapeArg>), nullptr);
PyMethodDef kItem = VZ_METHOD("item", item_m, mqedocs::item);

// A new instance of the class as built, with its fields stored directly.
Ref bare(PyObject *qearr, PyObject *parts, PyObject *ndle) {
  // No check of the fields runs here. The caller must already hold to the rule that exactly one of
  // `qearr` and `parts` is None and that `ndle` fits.
  return fields().bare(state().mquadexpr, qearr, parts, ndle);
}

}  // namespace

PyTypeObject *mquadexpr_type() { return state().mquadexpr; }

bool not_quadexpr(PyObject *cell) {
  // The type name is cut at 200 characters. The false result lets callers return this call
  // directly as their own failure.
  PyErr_Format(PyExc_TypeError, "MQuadExpr element is not a QuadExpr but %.200s",
               Py_TYPE(cell)->tp_name);
  return false;
}

Ref shape_of(PyObject *obj) { return Ref(PyObject_GetAttrString(obj, "shape")); }

Ref ndle_of(PyObject *self) {
  return init_statics() ? Ref(PyObject_GetAttr(self, ndle_name())) : Ref();
}

// `out` is written only after all three fields have been read, so a failed call leaves it
// unchanged.
bool mqe_fields(PyObject *self, MqeFields &out) {
  Ref f[3];
  if (!init_statics() || !fields().read(self, f)) return false;
  out.qearr = f[0];
  out.quadparts = f[1];
  out.ndle = f[2];
  return true;
}

// `_quadparts` alone decides the state: anything but None, an empty list included, means compact.
// The other fields are looked at only to confirm the invariants.
int mqe_is_compact(PyObject *self) {
  MqeFields f;
  if (!mqe_fields(self, f)) return -1;
  const bool compact = f.quadparts.get() != Py_None;
  const int check = asserts_on();
  if (check < 0) return -1;
  if (!check) return compact;
  // Exactly one of `_qearr` and `_quadparts` may be None. If both are, `compact` is false while
  // the first comparison is true, and the two differ; if neither is, they differ the other way
  // round.
  if (f.ndle.get() == Py_None || (f.qearr.get() == Py_None) != compact) return fail_assert(), -1;
  Ref shape = shape_of(f.ndle.get());
  if (!shape) return -1;
  // A broken invariant gives -1 and not 0, so it cannot be mistaken for the full state.
  if (compact) return holds(mqe_allows_compact(shape.get())) ? 1 : -1;
  return holds(shape_is(f.qearr.get(), shape.get())) ? 0 : -1;
}

Ref mqe_full(PyObject *cls, PyObject *qearr, PyObject *ndle) {
  if (!init_statics()) return Ref();
  // The comparison is by identity, so a subclass does not take this shortcut; it goes through its
  // own constructor with the checks made there.
  if (!cls || cls == reinterpret_cast<PyObject *>(state().mquadexpr)) return bare(qearr, Py_None, ndle);
  Ref kw(Py_BuildValue("{sOsO}", "qearr", qearr, "ndle", ndle));
  return kw ? Ref(PyObject_Call(cls, FieldSet::no_args(), kw.get())) : Ref();
}

Ref mqe_compact(PyObject *cls, PyObject *quadparts, PyObject *ndle) {
  if (!init_statics()) return Ref();
  if (!cls || cls == reinterpret_cast<PyObject *>(state().mquadexpr)) return bare(Py_None, quadparts, ndle);
  // `qearr` is left out, so the constructor sees it as None and takes its compact branch.
  Ref kw(Py_BuildValue("{sOsO}", "quadparts", quadparts, "ndle", ndle));
  return kw ? Ref(PyObject_Call(cls, FieldSet::no_args(), kw.get())) : Ref();
}

// Fewer than three dimensions and every extent at most 1, each extent
// compared (also when there are three or more).
int mqe_allows_compact(PyObject *shape) {
  // Shapes (), (1, 1) and (0,) are allowed; (2,) fails on its extent and (1, 1, 1) on its length.
  // For () the loop does not run and `small` stays true.
  const Py_ssize_t n = PyObject_Length(shape);
  if (n < 0) return -1;
  Ref it(PyObject_GetIter(shape));
  Ref one(it ? PyLong_FromLong(1) : nullptr);
  if (!one) return -1;
  bool small = true;
  while (Ref d{PyIter_Next(it.get())}) {
    const int r = PyObject_RichCompareBool(d.get(), one.get(), Py_LE);
    if (r < 0) return -1;
    small = small && r;
  }
  if (PyErr_Occurred()) return -1;
  return n < 3 && small;
}

int mqe_cls_allows_compact(PyObject *cls, PyObject *shape) {
  if (!cls || cls == reinterpret_cast<PyObject *>(state().mquadexpr)) return mqe_allows_compact(shape);
  // Any other class is asked through its attribute, so a subclass that overrides `_allows_compact`
  // has its own rule followed.
  Ref r(PyObject_CallMethod(cls, "_allows_compact", "(O)", shape));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

int mqe_keeps_compact(PyObject *cls) {
  // Null is replaced by this class before the call, so the setting consulted is the one on
  // MQuadExpr.
  return mle_keeps_compact(cls ? cls : reinterpret_cast<PyObject *>(state().mquadexpr));
}

}  // namespace vz::matrix

namespace vz::body {

// Builds the class from the members here and those of the group table, then publishes it in the
// module state. Nothing is published if the build fails.
bool define_mquadexpr() {
  using namespace vz::matrix;
  if (!init_statics()) return false;
  ClassBuilder cls("MQuadExpr", mqedocs::cls);
  // NumPy's binary operators give way to an operand of higher `__array_priority__`, so an
  // expression with an ndarray on its left can handle the operation itself.
  cls.attr("__array_priority__", PyLong_FromLong(100))
      .attr("_keep_compact", PyLong_FromLong(1))
      .method(&kInit)
      .method(&kRepr)
      .property("shape", &kShape)
      .property("ndim", &kNdim)
      .property("size", &kSize)
      .property("_is_compact", &kIsCompact)
      .staticmethod(&kAllows)
      .method(&kItem);
  // The members of the other files, group by group in the class body's order.
  enum Kind { kMethod, kClass, kStatic };
  // The kind decides how each definition is attached. A group filed under the wrong kind would
  // receive the wrong first argument, or none.
  const struct {
    PyMethodDef *(*defs)(Py_ssize_t *);
    Kind kind;
  } groups[] = {{mqe_parts_defs, kMethod},   {mqe_full_defs, kMethod},
                {mqe_zeros_defs, kClass},    {mqe_from_defs, kClass},
                {mqe_quadfun_defs, kClass},  {mqe_index_defs, kMethod},
                {mqe_copy_defs, kMethod},    {mqe_sum_defs, kMethod},
                {mqe_add_defs, kMethod},     {mqe_scale_defs, kMethod},
                {mqe_matmul_defs, kMethod},  {mqe_values_defs, kMethod},
                {mqe_clear_array_defs, kStatic}, {mqe_compare_defs, kMethod},
                {mqe_sign_defs, kMethod}};
  for (const auto &group : groups) {
    Py_ssize_t n = 0;
    PyMethodDef *defs = group.defs(&n);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (group.kind == kClass) cls.classmethod(defs + i);
      else if (group.kind == kStatic) cls.staticmethod(defs + i);
      else cls.method(defs + i);
    }
  }
  // Unhashable: the class defines __eq__ without __hash__.
  cls.attr("__hash__", Py_NewRef(Py_None));
  Ref built = cls.build();
  if (!built) return false;
  // release() hands the reference to the state, and the macro stores the new pointer before it
  // drops the old one.
  Py_XSETREF(matrix::state().mquadexpr, reinterpret_cast<PyTypeObject *>(built.release()));
  return true;
}

}  // namespace vz::body
