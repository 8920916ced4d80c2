// LinExpr: the type, its construction, the chain and the simple readers.
#include "expr/linexpr.hpp"

#include <cmath>
#include <vector>

#include "expr/chain.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// The block comes back before any constructor form has run on it; linexpr_new() and
// linexpr_construct() set its fields before a caller sees it.
PyObject *new_block(PyTypeObject *type) { return LinChain::alloc(type); }

// Leaves cont alone: linexpr_clear() detaches the chain itself before it calls this. Setting ready
// here is what lets a block without terms pass linexpr_check().
bool set_empty(PyObject *self) {
  LinExprObject *e = L(self);
  e->constant = 0.0;
  e->ready = 1;
  if (e->terms.size) e->terms.release();  // an empty block keeps its buffer
  return true;
}

// The block's terms become `terms` (references given), the block ready.
void install(PyObject *self, TermArray<LinTerm> &terms) {
  // Neither constant nor cont is touched here. init_pairs() relies on the 0.0 that init_one()
  // stored through set_empty(), while the other callers store the constant themselves.
  L(self)->ready = 1;
  L(self)->terms.replace(std::move(terms));
}



bool is_nan_or_inf(double d) { return std::isnan(d) || std::isinf(d); }

// math.isnan(o) / math.isinf(o) on the value before conversion: the host's
// float conversion, whose TypeError passes through.
int nan_or_inf_of(PyObject *o) {
  double d;
  if (!as_double(o, &d)) return -1;
  return is_nan_or_inf(d) ? 1 : 0;
}

// Reads items such as (2, x) and (3, y) into the terms x with 2.0 and y with 3.0. Index 1 is
// tested before index 0, so an item wrong in both places is reported for its variable. The terms
// gather in a local array and are installed at the end; an error midway leaves self without any of
// them.
int init_pairs(PyObject *self, PyObject *iterable) {
  Ref it(PyObject_GetIter(iterable));
  if (!it) return -1;
  OwnedTerms<LinTerm> t;
  while (Ref p = Ref(PyIter_Next(it.get()))) {
    Ref second(PySequence_GetItem(p.get(), 1));
    if (!second) return -1;
    int r = is_var(second.get());
    if (r < 0) return -1;
    if (!r) {
      invalid_argument("Second tuple member should be a Var");
      return -1;
    }
    Ref first(PySequence_GetItem(p.get(), 0));
    if (!first) return -1;
    int bad = nan_or_inf_of(first.get());
    if (bad < 0) return -1;
    if (bad) {
      invalid_argument("Coefficient is Nan or Inf");
      return -1;
    }
    Ref f(PyNumber_Float(first.get()));
    if (!f || !t.t.push(LinTerm{second.get(), PyFloat_AS_DOUBLE(f.get())})) return -1;
  }
  // PyIter_Next() returns null both at the end and on an error, so the error flag has to be read
  // before the terms are installed.
  if (PyErr_Occurred()) return -1;
  install(self, t.t);
  return 0;
}

// Pairs coefficients and variables by position. Both arguments need a length, so a plain generator
// fails with the host's TypeError. All coefficients are converted and tested before the first
// variable is read, which means a bad coefficient is reported ahead of a bad variable.
int init_sequences(PyObject *self, PyObject *cs, PyObject *vs) {
  Py_ssize_t n1 = PyObject_Length(cs);
  if (n1 < 0) return -1;
  Py_ssize_t n2 = PyObject_Length(vs);
  if (n2 < 0) return -1;
  if (n1 != n2) {
    invalid_argument("Linear expression arguments of different length");
    return -1;
  }
  std::vector<double> coeffs;
  Ref it(PyObject_GetIter(cs));
  if (!it) return -1;
  while (Ref c = Ref(PyIter_Next(it.get()))) {
    Ref f(PyNumber_Float(c.get()));
    if (!f) return -1;
    coeffs.push_back(PyFloat_AS_DOUBLE(f.get()));
  }
  if (PyErr_Occurred()) return -1;
  for (double d : coeffs) {
    if (is_nan_or_inf(d)) {
      invalid_argument("Coefficient is Nan or Inf");
      return -1;
    }
  }
  it.reset(PyObject_GetIter(vs));
  if (!it) return -1;
  OwnedTerms<LinTerm> t;
  size_t k = 0;
  while (Ref v = Ref(PyIter_Next(it.get()))) {
    int r = is_var(v.get());
    if (r < 0) return -1;
    if (!r) {
      invalid_argument("Second argument should be a list of Var");
      return -1;
    }
    // The lengths were measured first; an iterator may still give more.
    const double c = k < coeffs.size() ? coeffs[k] : 0.0;
    // k goes on counting past the coefficients. With two coefficients and an iterator that gives
    // three variables, the third term gets 0.0 and k ends at 3; the comparison after the loop then
    // rejects the whole input, so that filler is not installed.
    ++k;
    if (!t.t.push(LinTerm{v.get(), c})) return -1;
  }
  if (PyErr_Occurred()) return -1;
  if (k != coeffs.size()) {
    invalid_argument("Linear expression arguments of different length");
    return -1;
  }
  // This path does not go through set_empty(), so the constant has to be set here.
  L(self)->constant = 0.0;
  install(self, t.t);
  return 0;
}

// The order of the tests decides the meaning: None or a zero scalar gives the empty expression,
// then come a Var, an iterable of pairs, another LinExpr, and last a number taken as the constant.
// The iterable test precedes the LinExpr test, so an instance of a LinExpr subclass that can be
// iterated is read as pairs.
int init_one(PyObject *self, PyObject *arg1) {
  if (!set_empty(self)) return -1;
  if (!arg1 || arg1 == Py_None) return 0;
  int r = is_scalar(arg1);
  if (r < 0) return -1;
  // A scalar equal to 0.0 is done, as set_empty() has already stored that constant. Any other
  // scalar falls through to the end of the function; NaN does too, since it compares unequal to
  // zero, and is refused there.
  if (r) {
    Ref zero(PyFloat_FromDouble(0.0));
    int eq = zero ? PyObject_RichCompareBool(arg1, zero.get(), Py_EQ) : -1;
    if (eq < 0) return -1;
    if (eq) return 0;
  }
  r = is_var(arg1);
  if (r < 0) return -1;
  if (r) return linexpr_append(self, one(), arg1);
  PyObject *iterable = iterable_abc();
  if (!iterable) return -1;
  r = PyObject_IsInstance(arg1, iterable);
  if (r < 0) return -1;
  if (r) return init_pairs(self, arg1);
  if (is_linexpr(arg1)) {
    if (!linexpr_check(arg1)) return -1;
    // set_empty() has already dropped self's own terms and constant, so there is nothing left to
    // copy from itself.
    if (arg1 == self) return 0;
    LinExprObject *s = L(arg1);
    // Copies the newest block and shares the rest: with 10 own terms in front of 400 older ones,
    // 10 are copied. Sharing is possible because older blocks are not modified again. The constant
    // copied is likewise that of the newest block alone; the older blocks keep their own shares.
    OwnedTerms<LinTerm> t;
    if (!t.t.extend(s->terms.data, s->terms.size)) return -1;
    LinExprObject *e = L(self);
    e->constant = s->constant;
    install(self, t.t);
    LinChain::set_cont(self, Py_XNewRef(s->cont));
    return 0;
  }
  // The converted value serves the NaN test alone; linexpr_add() receives the original object.
  double d;
  if (!as_double(arg1, &d)) return -1;
  if (std::isnan(d)) {
    invalid_argument("Constant is Nan");
    return -1;
  }
  return linexpr_add(self, arg1, nullptr);
}

// arg2 selects the form. Without it, or with None, arg1 alone decides; a Var makes one term, so
// (2, x) becomes 2.0*x; anything else is read as a sequence of variables matching arg1. An absent
// arg1 next to a Var gives the coefficient 0.0.
int construct(PyObject *self, PyObject *arg1, PyObject *arg2) {
  if (!arg2 || arg2 == Py_None) return init_one(self, arg1);
  int r = is_var(arg2);
  if (r < 0) return -1;
  if (r) {
    double c = 0.0;
    if (arg1) {
      Ref f(PyNumber_Float(arg1));
      if (!f) return -1;
      c = PyFloat_AS_DOUBLE(f.get());
    }
    OwnedTerms<LinTerm> t;
    if (!t.t.push(LinTerm{arg2, c})) return -1;
    L(self)->constant = 0.0;
    install(self, t.t);
    return 0;
  }
  // An absent arg1 is passed as None, whose length cannot be taken, so the caller gets a TypeError
  // rather than a null pointer being used.
  return init_sequences(self, arg1 ? arg1 : Py_None, arg2);
}

// Omitted arguments stay null, which construct() tells apart from None for arg1 but not for arg2.
int tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"arg1", "arg2", nullptr};
  PyObject *arg1 = nullptr, *arg2 = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO:LinExpr", const_cast<char **>(kwlist),
                                   &arg1, &arg2))
    return -1;
  return construct(self, arg1, arg2);
}

// ---- readers --------------------------------------------------------------

bool flatten_by_lookup(PyObject *self) {
  // The exact type goes straight to the native function. A subclass instance is called by name, so
  // that its own _flatten is honoured; that can run arbitrary Python code, which is why the
  // readers check self again afterwards.
  if (Py_IS_TYPE(self, LinChain::type())) return linexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return bool(r);
}

// Flattening joins the blocks without merging equal variables, so a variable that occurs in two
// terms counts twice.
PyObject *m_size(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("size", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!linexpr_check(self) || !flatten_by_lookup(self) || !linexpr_check(self)) return nullptr;
  return PyLong_FromSsize_t(L(self)->terms.size);
}

// Each block carries its own share of the constant, so the chain has to be merged first: blocks
// with 1.5 and 2.0 give 3.5.
PyObject *m_getConstant(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getConstant", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!linexpr_check(self) || !flatten_by_lookup(self) || !linexpr_check(self)) return nullptr;
  return PyFloat_FromDouble(L(self)->constant);
}

// Shared by getCoeff and getVar; `coeffs` picks the field. After flattening, index 0 is the first
// term of the oldest block.
PyObject *index_field(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw,
                      const Signature<1> &sig, bool coeffs) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!linexpr_check(self) || !flatten_by_lookup(self) || !linexpr_check(self)) return nullptr;
  PyObject *i = a[0];
  if (PyLong_CheckExact(i)) {
    Py_ssize_t k = PyNumber_AsSsize_t(i, PyExc_IndexError);
    // -1 is also a valid index, so it means failure only when an error is set as well.
    if (k == -1 && PyErr_Occurred()) return nullptr;
    const TermArray<LinTerm> &t = L(self)->terms;
    // Negative indices count from the end: with 3 terms, -1 becomes 2, while -4 becomes -1 and is
    // refused below.
    if (k < 0) k += t.size;
    if (k < 0 || k >= t.size) {
      PyErr_SetString(PyExc_IndexError, "list index out of range");
      return nullptr;
    }
    return coeffs ? PyFloat_FromDouble(t.data[k].coef) : Py_NewRef(t.data[k].var);
  }
  // Any other index goes to a list of the field, indexed as the host does.
  Ref list(coeffs ? lin_coeffs_list(self) : lin_vars_list(self));
  // bool values and slices come this way too, because the test above accepts exact ints only; a
  // slice therefore returns a list.
  return list ? PyObject_GetItem(list.get(), i) : nullptr;
}

PyObject *m_getCoeff(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getCoeff", {"i"});
  return index_field(self, args, nargs, kw, sig, true);
}

PyObject *m_getVar(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getVar", {"i"});
  return index_field(self, args, nargs, kw, sig, false);
}

PyObject *m_clear(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("clear", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  return linexpr_clear(self) ? none() : nullptr;
}

// Goes through the constructor, so the result is an exact LinExpr even when self is an instance of
// a subclass.
PyObject *m_copy(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  return linexpr_construct(self, nullptr);
}

// Tells whether older blocks hang behind this one, without merging them; after a successful
// flatten the answer is False.
PyObject *m_is_nested(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_is_nested", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  return PyBool_FromLong(L(self)->cont != nullptr);
}

// Must call the native function directly. Going through flatten_by_lookup() would find this very
// method again for a subclass without an override and recurse without end.
PyObject *m_flatten(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_flatten", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!linexpr_check(self) || !linexpr_flatten(self)) return nullptr;
  return none();
}

// define_linexpr() joins this table with the five from the other source files; the null entry
// marks its end.
PyMethodDef base_methods[] = {
    VZ_METHOD("size", m_size,
              "ROUTINE:\n  size()\n\nPURPOSE:\n  Return the number of terms in the linear "
              "expression.\n\nRETURN VALUE:\n  An int.\n\nEXAMPLE:\n  n = expr.size()\n"),
    VZ_METHOD("getConstant", m_getConstant,
              "ROUTINE:\n  getConstant()\n\nPURPOSE:\n  Return the constant of the linear "
              "expression.\n\nRETURN VALUE:\n  A float.\n\nEXAMPLE:\n  c = expr.getConstant()\n"),
    VZ_METHOD("getCoeff", m_getCoeff,
              "ROUTINE:\n  getCoeff(i)\n\nPURPOSE:\n  Return the coefficient of term i.\n\n"
              "ARGUMENTS:\n  i (int): The index of the term.\n\nRETURN VALUE:\n  The "
              "coefficient.\n\nEXAMPLE:\n  c = expr.getCoeff(0)\n"),
    VZ_METHOD("getVar", m_getVar,
              "ROUTINE:\n  getVar(i)\n\nPURPOSE:\n  Return the variable of term i.\n\n"
              "ARGUMENTS:\n  i (int): The index of the term.\n\nRETURN VALUE:\n  The Var.\n\n"
              "EXAMPLE:\n  v = expr.getVar(0)\n"),
    VZ_METHOD("clear", m_clear,
              "ROUTINE:\n  clear()\n\nPURPOSE:\n  Remove all terms and the constant.\n\n"
              "EXAMPLE:\n  expr.clear()\n"),
    VZ_METHOD("copy", m_copy,
              "ROUTINE:\n  copy()\n\nPURPOSE:\n  Return a copy of the linear expression.\n\n"
              "RETURN VALUE:\n  A new LinExpr.\n\nEXAMPLE:\n  e2 = expr.copy()\n"),
    VZ_METHOD("_is_nested", m_is_nested, nullptr),
    VZ_METHOD("_flatten", m_flatten, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace


// The chain is detached before it is released, so code that runs while the old blocks go away
// finds self already empty and not pointing at them.
bool linexpr_clear(PyObject *self) {
  PyObject *cont = L(self)->cont;
  L(self)->cont = nullptr;
  bool ok = set_empty(self);
  LinChain::release_chain(cont);
  return ok;
}

// Looks one link ahead only. linexpr_flatten() repeats the test for each block as it walks, which
// covers the whole chain.
bool linexpr_check(PyObject *self) {
  LinExprObject *e = L(self);
  if (e->ready && (!e->cont || is_linexpr(e->cont))) return true;
  PyErr_SetString(PyExc_TypeError, "LinExpr object is not initialized");
  return false;
}

// Gathers the blocks newest first, then copies them in reverse so that terms end up in the order
// they were added. If self holds z with constant 1 and its older block holds x, y with constant 2,
// the result is x, y, z with constant 3. Self stays unchanged until the merged array is complete,
// so a bad block or a failed reservation leaves the expression as it was. Older blocks are only
// read, since other expressions may share them.
bool linexpr_flatten(PyObject *self) {
  LinExprObject *e = L(self);
  if (!e->cont) return true;
  std::vector<PyObject *> blocks;  // newest first; references held
  Py_ssize_t total = 0;
  bool ok = true;
  for (PyObject *b = self; b; b = L(b)->cont) {
    if (!linexpr_check(b)) {
      ok = false;
      break;
    }
    blocks.push_back(Py_NewRef(b));
    total += L(b)->terms.size;
  }
  OwnedTerms<LinTerm> t;
  if (ok && t.t.reserve(total)) {
    double constant = 0.0;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      LinExprObject *b = L(*it);
      constant += b->constant;
      t.t.extend(b->terms.data, b->terms.size);  // room reserved: cannot fail
    }
    // The chain is released last, when self already holds its merged terms and constant, so
    // anything triggered by the release sees a complete flat expression.
    PyObject *cont = e->cont;
    e->cont = nullptr;
    e->constant = constant;
    install(self, t.t);
    LinChain::release_chain(cont);
  } else {
    ok = false;
  }
  // Newest first: when one block is freed here, the next older one is still held by the vector, so
  // a long chain is not torn down by nested deallocations.
  for (PyObject *b : blocks) Py_DECREF(b);
  return ok;
}

int linexpr_append(PyObject *self, PyObject *coef, PyObject *var) {
  double c;
  if (PyFloat_CheckExact(coef)) {
    c = PyFloat_AS_DOUBLE(coef);
  } else {
    // Converting a coefficient that is not an exact float can run Python code, which might drop
    // the last other reference to var before it is stored.
    Ref keep = Ref::borrow(var);
    if (!as_double(coef, &c)) return -1;
  }
  return linexpr_push(self, c, var);
}

PyObject *linexpr_new() {
  PyObject *o = new_block(LinChain::type());
  if (o && !set_empty(o)) Py_CLEAR(o);
  return o;
}

PyObject *linexpr_term(PyObject *coef, PyObject *var) {
  Ref o(linexpr_new());
  if (!o || linexpr_append(o.get(), coef, var) < 0) return nullptr;
  return o.release();
}

PyObject *linexpr_wrap(PyObject *var) {
  Ref o(linexpr_new());
  if (!o || linexpr_push(o.get(), 1.0, var) < 0) return nullptr;
  return o.release();
}


// Both lists are owned by the Refs from the first line on, so they are released on every return,
// including the one for a null argument. Terms are paired up to the end of the shorter list, and a
// failing coefficient discards the partly built expression.
PyObject *linexpr_from_lists(PyObject *coeffs, PyObject *vars, double constant) {
  Ref c(coeffs), v(vars);
  if (!c || !v) return nullptr;
  Ref o(linexpr_new());
  if (!o) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(c.get());
  if (!L(o.get())->terms.reserve(n)) return nullptr;
  for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(v.get()); ++i)
    if (linexpr_append(o.get(), PyList_GET_ITEM(c.get(), i), PyList_GET_ITEM(v.get(), i)) < 0)
      return nullptr;
  L(o.get())->constant = constant;
  return o.release();
}

PyObject *linexpr_two_terms(PyObject *var1, PyObject *var2) {
  Ref o(linexpr_new());
  if (!o || !L(o.get())->terms.reserve(2)) return nullptr;
  // Room for two terms is already reserved, so the pushes cannot fail and their results are not
  // tested. Equal variables stay two separate terms.
  L(o.get())->terms.push(LinTerm{var1, 1.0});
  L(o.get())->terms.push(LinTerm{var2, 1.0});
  return o.release();
}

PyObject *linexpr_copy(PyObject *src) {
  // LinExpr(src) for a LinExpr src: no other constructor form applies to it.
  if (!is_linexpr(src) || !linexpr_check(src)) return linexpr_construct(src, nullptr);
  LinExprObject *s = L(src);
  PyObject *o = linexpr_new();
  if (!o) return nullptr;
  if (!L(o)->terms.extend(s->terms.data, s->terms.size)) {
    Py_DECREF(o);
    return nullptr;
  }
  L(o)->constant = s->constant;
  // The new block takes its own reference to the shared older blocks, so either expression can
  // later be flattened or dropped without affecting the other.
  L(o)->cont = Py_XNewRef(s->cont);
  return o;
}

// Runs the constructor forms directly on a new block, with no argument tuple to pack. If a form
// fails, the Ref drops the unfinished block.
PyObject *linexpr_construct(PyObject *arg1, PyObject *arg2) {
  Ref o(new_block(LinChain::type()));
  if (!o || construct(o.get(), arg1, arg2) < 0) return nullptr;
  return o.release();
}

}  // namespace vz::expr

namespace vz::body {

// The names come first because the type's methods use them, for example _flatten. The type is made
// once; a repeated call keeps the existing one and only binds the global again, so objects made
// earlier still match it.
bool define_linexpr() {
  using namespace vz::expr;
  if (!init_names()) return false;
  static const ExprTypeSpec spec = {
      "vivazade.LinExpr",     sizeof(LinExprObject), LinChain::tp_new,     tp_init,
      LinChain::dealloc,      LinChain::traverse,    LinChain::clear,      linexpr_richcompare,
      linexpr_repr,           linexpr_str,           &linexpr_operators};
  if (!LinChain::type()) {
    LinChain::set_type(make_expr_type(
        spec, {base_methods, linexpr_terms_methods, linexpr_text_methods, linexpr_update_methods,
               linexpr_pickle_methods, linexpr_ops_methods}));
    if (!LinChain::type()) return false;
  }
  return set_global("LinExpr", reinterpret_cast<PyObject *>(LinChain::type()));
}

}  // namespace vz::body
