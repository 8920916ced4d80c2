// addGenConstrIndicator: the forms of an indicator constraint reduced to one
// call of _addSingleGenConstrIndicator (or, with a matrix operand, of the
// array form _addNDGenConstrIndicator, looked up when called).
#include "elements/attrutil.hpp"
#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "genconstr/frame.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace vz::genconstr {

namespace {

constexpr int kInvalid = VRX_ERROR_INVALID_ARGUMENT;

// The terms of one indicator constraint: a flat LinExpr read in place, or
// the two sequences given to _addSingleGenConstrIndicator.
struct Source {
  // Either `expr` is set, already flattened, or both `vars` and `coeffs` are; add_single tests
  // `expr` first. The pointers are borrowed, so the caller keeps the objects alive for the whole
  // call.
  PyObject *expr = nullptr;
  PyObject *vars = nullptr, *coeffs = nullptr;
};

// _addSingleGenConstrIndicator as C++.
PyObject *add_single(PyObject *self, PyObject *binvar, PyObject *binval, const Source &terms,
                     PyObject *sense_text, PyObject *rhs_value, PyObject *name);

// 1 when `o` is an instance of one of the named module classes.
int instance_of_any(PyObject *o, std::initializer_list<const char *> names) {
  // The first nonzero answer is returned, so a failed lookup or test gives -1 and the remaining
  // names are not tried.
  for (const char *n : names)
    if (int r = is_instance_of_bound_global(o, n)) return r;
  return 0;
}

// sense is "<", "=" or ">" (compared with != in that order).
int valid_sense(PyObject *sense) {
  // Returns 1 for a match, 0 for none and -1 when a comparison raised. "<=" gives 0, and so does
  // None, which is how an omitted sense gets refused in the forms that need one.
  for (const char *s : {"<", "=", ">"}) {
    Ref t(PyUnicode_FromString(s));
    if (!t) return -1;
    const int ne = PyObject_RichCompareBool(sense, t.get(), Py_NE);
    if (ne <= 0) return ne < 0 ? -1 : 1;
  }
  return 0;
}

// The method is fetched from the object, so a subclass may replace it. SET_ITEM takes over a
// reference, hence the new one made for each argument.
PyObject *call_method(PyObject *self, const char *name, std::initializer_list<PyObject *> args) {
  Ref fn(PyObject_GetAttrString(self, name));
  if (!fn) return nullptr;
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  if (!tuple) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject *a : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(a));
  return PyObject_Call(fn.get(), tuple.get(), nullptr);
}

// LinExpr(value), flattened, and its constant.
struct Flat {
  Ref expr, constant;
};
// `f.expr` owns the expression that a Source merely borrows, so the Flat must outlive the
// add_single call. The constant is kept apart because just the variable terms go to the solver;
// the callers move it to the right-hand side.
bool flatten(PyObject *value, Flat &f) {
  f.expr.reset(expr::linexpr_construct(value, nullptr));
  if (!f.expr || !expr::linexpr_flatten(f.expr.get())) return false;
  f.constant.reset(PyFloat_FromDouble(expr::lin_constant(f.expr.get())));
  return static_cast<bool>(f.constant);
}

PyObject *single(PyObject *self, PyObject *binvar, PyObject *binval, const Flat &f,
                 PyObject *sense, PyObject *rhs, PyObject *name) {
  // Declared outside the `if` because `name` borrows from it until add_single returns.
  Ref empty;
  if (name == Py_None) {
    empty.reset(PyUnicode_FromString(""));
    if (!empty) return nullptr;
    name = empty.get();
  }
  Source terms;
  terms.expr = f.expr.get();
  return add_single(self, binvar, binval, terms, sense, rhs, name);
}

// Sorts the arguments into three routes: a TempConstr brings its own sense and right side, a
// matrix operand goes on to _addNDGenConstrIndicator, and everything else is a scalar constraint.
// Both scalar routes end in single() with all constants moved to the right.
PyObject *indicator_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addGenConstrIndicator",
                             {"self", "binvar", "binval", "lhs", "sense", "rhs", "name"}, 4);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *binvar = a[1], *binval = a[2], *lhs = a[3];
  // The first four parameters are required; an omitted later one leaves a null slot. Turning it
  // into None makes an omitted argument and an explicit None the same for the tests below.
  PyObject *sense = a[4] ? a[4] : Py_None, *rhs = a[5] ? a[5] : Py_None;
  Ref default_name;
  PyObject *name = a[6];
  if (!name) {
    default_name.reset(PyUnicode_FromString(""));
    if (!default_name) return nullptr;
    name = default_name.get();
  }
  if (!model::setup(self)) return nullptr;
  const int binvar_matrix = is_instance_of_bound_global(binvar, "MVar");
  if (binvar_matrix < 0) return nullptr;
  const int temp = is_instance_of_bound_global(lhs, "TempConstr");
  if (temp < 0) return nullptr;
  if (temp) {
    // The comparison already holds a sense and a right side, so a second one is refused rather
    // than silently ignored.
    if (sense != Py_None)
      return raise_velrix(kInvalid, "Additional sense argument provided for general constraint of indicator type");
    if (rhs != Py_None)
      return raise_velrix(kInvalid, "Additional rhs argument provided for general constraint of indicator type");
    Ref l(PyObject_GetAttrString(lhs, "_lhs"));
    if (!l) return nullptr;
    const int matrix = instance_of_any(l.get(), {"MVar", "MLinExpr"});
    if (matrix < 0) return nullptr;
    Ref s(PyObject_GetAttrString(lhs, "_sense"));
    // `r` stays null if reading _sense failed, so the single test below covers both attributes.
    Ref r(s ? PyObject_GetAttrString(lhs, "_rhs") : nullptr);
    if (!r) return nullptr;
    if (matrix || binvar_matrix)
      return call_method(self, "_addNDGenConstrIndicator", {binvar, binval, l.get(), s.get(), r.get(), name});
    // The right side may hold variables too, so everything goes to the left first. For x + 2 <= y
    // + 5 the difference is x - y - 3; its constant -3 is negated and the solver gets x - y <= 3.
    Ref diff(PyNumber_Subtract(l.get(), r.get()));
    Flat f;
    if (!diff || !flatten(diff.get(), f)) return nullptr;
    Ref neg(PyNumber_Negative(f.constant.get()));
    Ref negf(neg ? PyNumber_Float(neg.get()) : nullptr);
    return negf ? single(self, binvar, binval, f, s.get(), negf.get(), name) : nullptr;
  }
  const int matrix = instance_of_any(lhs, {"MLinExpr", "MVar"});
  if (matrix < 0) return nullptr;
  // The sense is checked here, while `rhs` is passed on untested because the array form examines
  // it itself. A matrix binvar is enough to take this route even if lhs is a single expression.
  if (matrix || binvar_matrix) {
    const int ok = valid_sense(sense);
    if (ok <= 0)
      return ok < 0 ? nullptr
                    : raise_velrix(kInvalid, "Invalid sense argument for general constraint of indicator type");
    return call_method(self, "_addNDGenConstrIndicator", {binvar, binval, lhs, sense, rhs, name});
  }
  // A plain number is accepted as the left side and becomes an expression with a constant and no
  // terms. A failed scalar test is negative, skips the class test and is caught below.
  int scalar_like = model::construct::is_scalar(lhs);
  if (scalar_like == 0) scalar_like = instance_of_any(lhs, {"Var", "LinExpr"});
  if (scalar_like < 0) return nullptr;
  if (!scalar_like)
    return raise_velrix(kInvalid, "Invalid lhs argument for general constraint of indicator type");
  const int ok = valid_sense(sense);
  if (ok <= 0)
    return ok < 0 ? nullptr
                  : raise_velrix(kInvalid, "Invalid sense argument for general constraint of indicator type");
  const int rhs_scalar = model::construct::is_scalar(rhs);
  if (rhs_scalar < 0) return nullptr;
  if (!rhs_scalar)
    return raise_velrix(kInvalid, "Invalid rhs argument for general constraint of indicator type");
  Flat f;
  if (!flatten(lhs, f)) return nullptr;
  Ref cf(PyNumber_Float(f.constant.get()));
  // The left side's constant moves over: 2x + 3 <= 10 is passed on as 2x <= 7.
  Ref r(cf ? PyNumber_Subtract(rhs, cf.get()) : nullptr);
  return r ? single(self, binvar, binval, f, sense, r.get(), name) : nullptr;
}

// ord(s[0]) cut to one byte.
bool sense_byte(PyObject *sense, char *out) {
  // Just the first item counts, so "<=" gives '<' when it comes directly through
  // _addSingleGenConstrIndicator. An empty string fails here with an IndexError.
  Ref first(PySequence_GetItem(sense, 0));
  if (!first) return false;
  long code;
  if (PyUnicode_Check(first.get()) && PyUnicode_GetLength(first.get()) == 1) {
    code = static_cast<long>(PyUnicode_ReadChar(first.get(), 0));
  } else if (PyBytes_Check(first.get()) && PyBytes_GET_SIZE(first.get()) == 1) {
    // Indexing a bytes object gives an int, which ends in the last branch. This one serves a
    // sequence whose first item is itself a bytes object of length 1, such as [b"<"].
    code = static_cast<unsigned char>(PyBytes_AS_STRING(first.get())[0]);
  } else if (PyUnicode_Check(first.get()) || PyBytes_Check(first.get())) {
    PyErr_Format(PyExc_TypeError, "ord() expected a character, but string of length %zd found",
                 PyObject_Length(first.get()));
    return false;
  } else {
    PyErr_Format(PyExc_TypeError, "ord() expected string of length 1, but %.200s found",
                 Py_TYPE(first.get())->tp_name);
    return false;
  }
  *out = static_cast<char>(code & 0xff);
  return true;
}

// Term i of a flat LinExpr: its solver index and coefficient.  A handle's
// __cindex__ may run user code that changes the expression: its size is
// read again for each term and the variable held while in use.
bool expr_term(PyObject *cmodel, PyObject *e, int i, int *ind, double *val) {
  Ref v;
  if (!expr::lin_term_at(e, i, v, val)) return false;
  // An exact handle skips attr::cindex, which may run user code; a subclass or another object goes
  // through it below.
  if (Py_IS_TYPE(v.get(), elements::handle_type(elements::kVar)))  // its index cannot fail
    return model::construct::var_position(cmodel, v.get(), ind);
  return attr::cindex(v.get(), ind) && model::construct::var_position(cmodel, v.get(), ind);
}

// Term i of the two sequences: its solver index and coefficient, the index
// read before the coefficient is converted and the variable tested after.
bool term(PyObject *cmodel, PyObject *myvars, PyObject *mycoeffs, int i, int *ind, double *val) {
  // `n` was counted once before the loop, and converting a coefficient can run user code that
  // shortens a list. The index is therefore compared with the present sizes for each term.
  if (PyList_CheckExact(myvars) && PyList_CheckExact(mycoeffs) && i < PyList_GET_SIZE(myvars) &&
      i < PyList_GET_SIZE(mycoeffs)) {
    PyObject *v = PyList_GET_ITEM(myvars, i), *c = PyList_GET_ITEM(mycoeffs, i);
    if (Py_IS_TYPE(v, elements::handle_type(elements::kVar))) {  // its index cannot fail
      *val = PyFloat_CheckExact(c) ? PyFloat_AS_DOUBLE(c) : PyFloat_AsDouble(c);
      // -1.0 is both the error value of PyFloat_AsDouble and a valid coefficient; only a pending
      // Python error tells them apart.
      return !(*val == -1.0 && PyErr_Occurred()) && model::construct::var_position(cmodel, v, ind);
    }
  }
  // Used for other sequence types, for subclasses of list, for handles of another type and for an
  // index past the end, where the sequence protocol raises the error.
  Ref v(PySequence_GetItem(myvars, i));
  return v && attr::cindex(v.get(), ind) && item_double(mycoeffs, i, val) &&
         model::construct::var_position(cmodel, v.get(), ind);
}

// All forms handled one at a time end here. Every Python value is converted to C data first and
// the solver is called last, so a bad term, sense, right side or name leaves no half-made
// constraint.
PyObject *add_single(PyObject *self, PyObject *binvar, PyObject *binval, const Source &terms,
                     PyObject *sense_text, PyObject *rhs_value, PyObject *name) {
  model::construct::Live lv;
  if (!model::construct::live(self, lv)) return nullptr;
  PyObject *cmodel = lv.cmodel.get();
  int bin, binval_c;
  if (!attr::cindex(binvar, &bin) || !model::construct::var_position(cmodel, binvar, &bin) ||
      !to_int32(binval, &binval_c))
    return nullptr;
  int n;
  if (terms.expr) {
    const Py_ssize_t size = expr::lin_size(terms.expr);
    // The solver's count is a 32-bit int; without this test the cast below would cut a larger size
    // to a wrong count.
    if (size > INT_MAX) {
      PyErr_SetString(PyExc_OverflowError, "too many items for the solver's 32-bit count");
      return nullptr;
    }
    n = static_cast<int>(size);
  } else if (!count_of(terms.vars, &n)) {
    return nullptr;
  }
  Buf<int> ind;
  Buf<double> val;
  if (!ind.alloc(n) || !val.alloc(n)) return nullptr;
  for (int i = 0; i < n; ++i)
    if (terms.expr ? !expr_term(cmodel, terms.expr, i, &ind[i], &val[i])
                   : !term(cmodel, terms.vars, terms.coeffs, i, &ind[i], &val[i]))
      return nullptr;
  char sense;
  double rhs;
  // Converted after the terms, so if both a term and the sense are bad, the term's error is the
  // one reported.
  if (!sense_byte(sense_text, &sense) || !to_double(rhs_value, &rhs)) return nullptr;
  // Lives until the end of the function because `cname` is used inside the lambda and may point
  // into what it holds.
  Ref holder;
  const char *cname;
  if (!text::solver_text(name, "constraint name", holder, &cname)) return nullptr;
  // Takes the count by address and works on both arrays in place, so it has to run before the
  // lambda, which reads `n` and the buffers by reference at the moment of the call.
  VRXclean2(&n, ind.get(), val.get());
  return add_one(self, [&](VRXmodel *m) {
    return VRXaddgenconstrIndicator(m, cname, bin, binval_c, n, ind.get(), val.get(), sense, rhs);
  });
}

// The Python entry for terms given as two sequences. All eight arguments are required, and a None
// name is passed on as it is, unlike in addGenConstrIndicator, where single() replaces it.
PyObject *single_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_addSingleGenConstrIndicator",
                             {"self", "binvar", "binval", "myvars", "mycoeffs", "sense", "rhs", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Source terms;
  terms.vars = a[3];
  terms.coeffs = a[4];
  return add_single(a[0], a[1], a[2], terms, a[5], a[6], a[7]);
}

// Not const, because the doc string is filled in at registration. The order is fixed:
// is_single_indicator identifies the method through entry 1.
PyMethodDef defs[] = {
    VZ_METHOD("addGenConstrIndicator", indicator_m, nullptr),
    VZ_METHOD("_addSingleGenConstrIndicator", single_m, nullptr),
};

}  // namespace

PyObject *add_single_indicator(PyObject *self, PyObject *binvar, PyObject *binval, PyObject *e,
                               PyObject *sense, PyObject *rhs, PyObject *name) {
  if (!expr::linexpr_flatten(e)) return nullptr;
  Source terms;
  terms.expr = e;
  return add_single(self, binvar, binval, terms, sense, rhs, name);
}

// True when `fn` is bound to this very model and wraps the C function registered above. An
// override in a subclass, or a callable stored on the instance, gives false, and the array loop
// then calls it through Python.
bool is_single_indicator(PyObject *fn, PyObject *self) {
  if (!PyMethod_Check(fn) || PyMethod_Self(fn) != self) return false;
  PyObject *f = PyMethod_Function(fn);
  return PyCFunction_Check(f) && PyCFunction_GetFunction(f) == defs[1].ml_meth;
}

bool add_indicator_methods(PyObject *model_class) {
  defs[0].ml_doc = doc_of("addGenConstrIndicator");
  return add_methods(model_class, {&defs[0], &defs[1]});
}

}  // namespace vz::genconstr
