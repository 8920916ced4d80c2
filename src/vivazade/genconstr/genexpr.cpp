// General expressions: max_, min_, abs_, and_ (all_), or_ (any_) and norm
// record their operands in a GenExpr; Model.addConstr turns `z == max_(...)`
// into the matching builder's call through the expression's _addAsConstr.
#include <cstring>

#include "genconstr/frame.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/errors.hpp"

namespace vz::genconstr {

namespace {

// The six expression classes: fields in constructor order, the printed
// form (each %S the str() of a field, in `shown` order) and the builder.
struct ExprClass {
  const char *name;
  // A class with one field leaves the second slot null, so loops over this array stop at nfields.
  const char *fields[2];
  int nfields;
  const char *format;
  // Indexes into `fields`, one for each %S. GenExprNorm has {1, 0}, so its first %S gets
  // fields[1], "which", and its second gets fields[0], "argvars": with which = 2 the text starts
  // "<velrix.GenExprNorm-2: (".
  int shown[2];
  const char *builder;
};
constexpr ExprClass kClasses[] = {
    {"GenExprAbs", {"argvar"}, 1, "<velrix.GenExprAbs: (%S)>", {0}, "addGenConstrAbs"},
    {"GenExprAnd", {"argvars"}, 1, "<velrix.GenExprAnd: (%S)>", {0}, "addGenConstrAnd"},
    {"GenExprOr", {"argvars"}, 1, "<velrix.GenExprOr: (%S)>", {0}, "addGenConstrOr"},
    {"GenExprMax", {"argvars", "constant"}, 2, "<velrix.GenExprMax: (%S), constant=%S>", {0, 1}, "addGenConstrMax"},
    {"GenExprMin", {"argvars", "constant"}, 2, "<velrix.GenExprMin: (%S), constant=%S>", {0, 1}, "addGenConstrMin"},
    {"GenExprNorm", {"argvars", "which"}, 2, "<velrix.GenExprNorm-%S: (%S)>", {1, 0}, "addGenConstrNorm"},
};
// These values index kClasses, so both lists must keep the same order. A row moved in one of them
// alone would make and_ or max_ create an instance of another class.
enum { kAbs, kAnd, kOr, kMax, kMin, kNorm };

// The interned name of a field (a literal of the table above).
PyObject *field_name(const char *name) { return interned(name); }

const char kGenExprDoc[] = "\n  General expression class.  Used by General constraints.\n  ";

// Both __eq__ and __ne__ of the base class run this, and it fails whatever the other operand is. A
// general expression therefore has no truth value to offer through == or !=.
PyObject *refuse_comparison(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__eq__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return raise_velrix(VRX_ERROR_INVALID_ARGUMENT,
                      "General expressions can only be the right hand side part of an assignment to a single variable");
}

// __init__(self, <the class's fields>).
template <int K>
constexpr auto init_signature() {
  // Reading the table row at compile time lets the field count choose the constructor's
  // parameters: (self, argvar) for GenExprAbs, (self, argvars, constant) for GenExprMax. The
  // branch not taken is discarded, so the auto return type is deduced from one return statement.
  constexpr const ExprClass &c = kClasses[K];
  if constexpr (c.nfields == 1)
    return Signature("__init__", {"self", c.fields[0]});
  else
    return Signature("__init__", {"self", c.fields[0], c.fields[1]});
}

// The constructor stores its arguments as attributes without looking at their values; whether the
// operands make sense is left to the builder that _addAsConstr calls later.
template <int K>
PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  const ExprClass &c = kClasses[K];
  static const auto sig = init_signature<K>();
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Slot 0 is self, so field f sits in slot f + 1.
  for (int f = 0; f < c.nfields; ++f)
    if (PyObject_SetAttr(a[0], field_name(c.fields[f]), a[f + 1]) < 0) return nullptr;
  Py_RETURN_NONE;
}

// The fields are read back as attributes, so the text shows their present values, including one
// reassigned after construction.
template <int K>
PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  const ExprClass &c = kClasses[K];
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref v[2];
  for (int f = 0; f < c.nfields; ++f)
    if (!(v[f] = Ref(PyObject_GetAttrString(a[0], c.fields[c.shown[f]])))) return nullptr;
  // The number of arguments has to match the number of %S in the format, hence one call for each
  // field count.
  return c.nfields == 1 ? PyUnicode_FromFormat(c.format, v[0].get())
                        : PyUnicode_FromFormat(c.format, v[0].get(), v[1].get());
}

// Calls the builder positionally as builder(resvar, fields..., name). For resvar z, name "m" and
// max_(x, y, constant=3) that is addGenConstrMax(z, [x, y], 3, "m").
template <int K>
PyObject *add_as_constr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  const ExprClass &c = kClasses[K];
  static const Signature sig("_addAsConstr", {"self", "model", "resvar", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The builder is looked up on the model object at call time, so an override in a subclass of the
  // model is honoured.
  Ref builder(PyObject_GetAttrString(a[1], c.builder));
  if (!builder) return nullptr;
  Ref fields[2];
  for (int f = 0; f < c.nfields; ++f)
    if (!(fields[f] = Ref(PyObject_GetAttr(a[0], field_name(c.fields[f]))))) return nullptr;
  // With one field the array is {resvar, field, name, name} and just the first 3 entries are
  // passed; with two it is {resvar, field, field, name} and all 4 are. The references in `fields`
  // keep the borrowed entries alive during the call.
  PyObject *call[4] = {a[2], fields[0].get(), c.nfields == 2 ? fields[1].get() : a[3], a[3]};
  return PyObject_Vectorcall(builder.get(), call, static_cast<size_t>(c.nfields + 2), nullptr);
}

template <int K>
bool build_class(PyObject *base) {
  // Python function objects keep a pointer to their PyMethodDef, so the table has to be static.
  // Each K instantiates its own copy with its own three functions.
  static PyMethodDef defs[] = {
      VZ_METHOD("__init__", init_m<K>, nullptr),
      VZ_METHOD("__repr__", repr_m<K>, nullptr),
      VZ_METHOD("_addAsConstr", add_as_constr_m<K>, nullptr),
  };
  ClassBuilder cls(kClasses[K].name);
  cls.method(&defs[0]).method(&defs[1]).method(&defs[2]);
  return static_cast<bool>(cls.build({base}));
}

// A new expression of class `name` (looked up now) over `args`.
PyObject *make(const char *name, std::initializer_list<PyObject *> args) {
  return call_global(name, args).release();
}

// The in-place addition `retlist += operand` of one argument; false with the
// error to drop (an Exception other than MemoryError) or to raise.
bool splice(Ref &retlist, PyObject *arg) {
  // `operand` starts as the argument itself and is replaced by its values() for a tupledict, and
  // then by a plain list of items for a numpy array.
  Ref operand = Ref::borrow(arg);
  const int td = is_instance_of_bound_global(arg, "tupledict");
  if (td < 0) return false;
  if (td && !(operand = Ref(PyObject_CallMethod(arg, "values", nullptr)))) return false;
  // A numpy array takes part by its items in C order, never through its own
  // (element-wise) addition.
  PyObject *const numpy_name = interned("numpy");
  if (!numpy_name) return false;
  // PyImport_GetModule just looks in the modules already loaded. If numpy was not imported, the
  // argument cannot be one of its arrays, and the import is spared.
  if (Ref numpy{PyImport_GetModule(numpy_name)}) {
    Ref nd(PyObject_GetAttrString(numpy.get(), "ndarray"));
    const int is_nd = nd ? PyObject_IsInstance(operand.get(), nd.get()) : -1;
    if (is_nd < 0) return false;
    // Without ravel, listing a 2 by 2 array would give two row arrays instead of its four items.
    if (is_nd && !(operand = Ref(PyObject_CallMethod(operand.get(), "ravel", "s", "C")))) return false;
    if (is_nd) {
      Ref items(PySequence_List(operand.get()));
      if (!items) return false;
      operand = std::move(items);
    }
  } else if (PyErr_Occurred()) {
    // A null module without an error means numpy is not loaded, which is fine; with an error set,
    // the lookup itself failed.
    return false;
  }
  // Python tries the operand's own numeric addition before the list's extension by an iterable.
  // The sum may therefore be something other than a list, which is why concat tests the type of
  // retlist again for every argument.
  Ref sum(PyNumber_InPlaceAdd(retlist.get(), operand.get()));
  if (!sum) return false;
  retlist = std::move(sum);
  return true;
}

// Arguments whose in-place addition to a list always fails (no iteration,
// and their reflected addition refuses a list): appended as they are
// without the failed addition.
bool never_spliced(PyObject *arg) {
  // The float and int tests are exact because a subclass may define iteration or a reflected
  // addition of its own; such an object has to go through splice.
  return arg == Py_None || PyFloat_CheckExact(arg) || PyLong_CheckExact(arg) || PyBool_Check(arg) ||
         Py_IS_TYPE(arg, elements::handle_type(elements::kVar));
}

// Joins the arguments with one level of nesting removed: ([x, y], 3) becomes [x, y, 3], while an
// inner list inside a list stays whole. No arguments give an empty list, which is not refused
// here.
PyObject *concat(PyObject *const *args, Py_ssize_t nargs) {
  Ref retlist(PyList_New(0));
  if (!retlist) return nullptr;
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    // The shortcut holds while the accumulator is a true list. Once an operand's addition has
    // turned it into another type, adding None or a number might succeed, so the addition must be
    // tried.
    if (PyList_CheckExact(retlist.get()) && never_spliced(args[i])) {
      if (PyList_Append(retlist.get(), args[i]) < 0) return nullptr;
      continue;
    }
    if (splice(retlist, args[i])) continue;
    if (!vz::clear_expected(PyExc_Exception)) return nullptr;
    // Called as a method because retlist need not be a list at this point; an object without
    // append ends the whole call with its error.
    Ref done(PyObject_CallMethod(retlist.get(), "append", "O", args[i]));
    if (!done) return nullptr;
  }
  return retlist.release();
}

// Refuses every keyword but `allowed` (null: none); `constant` receives it.
bool keywords(const char *fn, PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const char *allowed,
              PyObject **constant) {
  if (!kw) return true;
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kw); ++k) {
    PyObject *key = PyTuple_GET_ITEM(kw, k);
    // In the vectorcall convention `kw` is a tuple of names and the values follow the positional
    // arguments, so the value of name k is args[nargs + k]. It is a borrowed reference.
    if (allowed && PyUnicode_CompareWithASCIIString(key, allowed) == 0) {
      *constant = args[nargs + k];
      continue;
    }
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fn, key);
    return false;
  }
  return true;
}

PyObject *concat_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  PyObject *unused = nullptr;
  if (!keywords("_special_gcargs_concat", args, nargs, kw, nullptr, &unused)) return nullptr;
  return concat(args, nargs);
}

template <int K>
PyObject *logical_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  PyObject *unused = nullptr;
  if (!keywords(K == kAnd ? "and_" : "or_", args, nargs, kw, nullptr, &unused)) return nullptr;
  Ref list(concat(args, nargs));
  return list ? make(kClasses[K].name, {list.get()}) : nullptr;
}

// Numbers given positionally join the operands: max_(x, 3) records [x, 3] and leaves constant at
// None. Just the keyword form fills the constant field.
template <int K>
PyObject *extreme_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  PyObject *constant = Py_None;
  if (!keywords(K == kMax ? "max_" : "min_", args, nargs, kw, "constant", &constant)) return nullptr;
  Ref list(concat(args, nargs));
  return list ? make(kClasses[K].name, {list.get(), constant}) : nullptr;
}

// Takes exactly one operand and skips concat, so whatever is passed is stored unchanged as argvar.
PyObject *abs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("abs_", {"argvar"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return make("GenExprAbs", {a[0]});
}

// Both arguments are stored as given: a sequence is not flattened through concat, and `which` is
// not checked here.
PyObject *norm_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("norm", {"argvars", "which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return make("GenExprNorm", {a[0], a[1]});
}

// These definitions live at namespace scope because the function objects made from them go on
// pointing to them.
PyMethodDef concat_def = VZ_METHOD("_special_gcargs_concat", concat_m, nullptr);
PyMethodDef abs_def = VZ_METHOD("abs_", abs_m, "Return expression for the absolute value of argvar");
PyMethodDef and_def = VZ_METHOD("and_", logical_m<kAnd>, "Return expression for logical 'and' ");
PyMethodDef or_def = VZ_METHOD("or_", logical_m<kOr>, "Return expression for logical 'or' ");
PyMethodDef max_def = VZ_METHOD("max_", extreme_m<kMax>, "Return expression for maximum");
PyMethodDef min_def = VZ_METHOD("min_", extreme_m<kMin>, "Return expression for minimum");
PyMethodDef norm_def = VZ_METHOD("norm", norm_m, "Return expression for norm of a vector");
PyMethodDef eq_defs[] = {
    VZ_METHOD("__ne__", refuse_comparison, nullptr),
    VZ_METHOD("__eq__", refuse_comparison, nullptr),
};

// `alias` bound to the very function object of `name`.
bool alias(const char *alias_name, const char *name) {
  // The original must already be a module global, so an alias can be made only after def_function
  // has run for `name`.
  Ref fn = global(name);
  return fn && set_global(alias_name, fn.get());
}

}  // namespace

bool define_general_expressions() {
  if (!def_function(&concat_def)) return false;
  ClassBuilder base("GenExpr", kGenExprDoc);
  // A None __hash__ makes the expressions unhashable. As dictionary keys or set members they would
  // be compared with ==, which refuse_comparison turns into an error.
  base.method(&eq_defs[0]).method(&eq_defs[1]).attr("__hash__", Py_NewRef(Py_None));
  Ref genexpr = base.build();
  if (!genexpr) return false;
  PyObject *b = genexpr.get();
  // The chain stops at the first failure and returns false with later names undefined. Its order
  // matters in two places: the base must exist before the classes derived from it, and each
  // function before its alias.
  return build_class<kAbs>(b) && def_function(&abs_def) && build_class<kAnd>(b) && def_function(&and_def) &&
         alias("all_", "and_") && build_class<kOr>(b) && def_function(&or_def) && alias("any_", "or_") &&
         build_class<kMax>(b) && def_function(&max_def) && build_class<kMin>(b) && def_function(&min_def) &&
         build_class<kNorm>(b) && def_function(&norm_def);
}

}  // namespace vz::genconstr
