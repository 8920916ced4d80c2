// LinExpr: the native linear expression type.
//
// A constant plus terms (variable handle, coefficient) kept in a C array the
// object owns.  The object a caller holds is the newest term block; `cont`
// leads to older blocks, which are never modified again and may be shared.
// `ready` is unset before __init__; every method checks it.
#pragma once

#include "expr/chain.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

struct LinExprObject {
  PyObject_HEAD
  double constant;
  TermArray<LinTerm> terms;
  PyObject *cont;  // older block (a LinExpr) or null
  int ready;       // set by every constructor form
  static int visit_objects(LinExprObject *, visitproc, void *) { return 0; }
  static void clear_objects(LinExprObject *) {}
};

// Own terms per block before `+` wraps a sum in a new empty block.
constexpr Py_ssize_t kChainLimit = 200;

using LinChain = Chain<LinExprObject, kLinExprType>;

inline PyTypeObject *linexpr_type() { return LinChain::type(); }
inline bool is_linexpr(PyObject *o) { return PyObject_TypeCheck(o, linexpr_type()); }
inline LinExprObject *L(PyObject *o) { return reinterpret_cast<LinExprObject *>(o); }

// A new, initialised, empty LinExpr (exact type).
PyObject *linexpr_new();
// The one-term wrapper (1.0, var) with a fresh expression.
PyObject *linexpr_wrap(PyObject *var);
// The two terms (1.0, var1), (1.0, var2): LinExpr(var1) += var2.
PyObject *linexpr_two_terms(PyObject *var1, PyObject *var2);
// A new flat LinExpr of the terms of `coeffs` and `vars` (two exact lists of
// equal length, stolen; null arguments give null).
PyObject *linexpr_from_lists(PyObject *coeffs, PyObject *vars, double constant);
// The one-term expression (coef, var); `coef` is taken as given.
PyObject *linexpr_term(PyObject *coef, PyObject *var);
// LinExpr(src): own terms copied, chain shared.
PyObject *linexpr_copy(PyObject *src);
// LinExpr(e) scaled by the float f in one step, for an e without earlier
// blocks.
PyObject *linexpr_float_scaled(PyObject *e, double f);
// The constructor LinExpr(arg1, arg2) as a new object; arg1/arg2 may be null.
PyObject *linexpr_construct(PyObject *arg1, PyObject *arg2);

// False with TypeError when the fields are not set up.
bool linexpr_check(PyObject *self);
// Constant 0.0, no terms, no chain.
bool linexpr_clear(PyObject *self);
// Merges the chain into the object's own fields.
bool linexpr_flatten(PyObject *self);
// e._normalize() (equal terms merged, zero terms dropped): called here for
// an exact LinExpr, by name for anything else; false with an error set.
bool linexpr_normalize(PyObject *e);

// The in-place updates; `mult` null means 1.0.  -1 on error.
int linexpr_add(PyObject *self, PyObject *arg, PyObject *mult);
int linexpr_add_constant(PyObject *self, PyObject *c);
int linexpr_mul(PyObject *self, PyObject *factor);
// Appends one term (coef a float or a number), taking references to
// neither argument.
int linexpr_append(PyObject *self, PyObject *coef, PyObject *var);
// Appends the term (coef, var); -1 with MemoryError.
inline int linexpr_push(PyObject *self, double coef, PyObject *var) {
  return L(self)->terms.push(LinTerm{var, coef}) ? 0 : -1;
}

// The operand test of the operators: Var, LinExpr, then scalar.
// 1 accepted, 0 not, -1 error.
int linear_operand(PyObject *x);

// The operators used by the variable operators and quicksum.
PyObject *linexpr_iadd(PyObject *self, PyObject *x);
PyObject *linexpr_isub(PyObject *self, PyObject *x);
PyObject *linexpr_imul(PyObject *self, PyObject *x);
PyObject *linexpr_forward_add(PyObject *e, PyObject *x);
PyObject *linexpr_forward_mul(PyObject *e, PyObject *x);
PyObject *linexpr_forward_sub(PyObject *e, PyObject *x);

// Method tables of the split source files.
extern PyMethodDef linexpr_terms_methods[];
extern PyMethodDef linexpr_text_methods[];
extern PyMethodDef linexpr_update_methods[];
extern PyMethodDef linexpr_pickle_methods[];
extern PyMethodDef linexpr_ops_methods[];
extern const ExprOperators linexpr_operators;
PyObject *linexpr_richcompare(PyObject *self, PyObject *other, int op);
PyObject *linexpr_repr(PyObject *self);
PyObject *linexpr_str(PyObject *self);

}  // namespace vz::expr
