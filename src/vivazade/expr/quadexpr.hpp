// QuadExpr: the native quadratic expression type.
//
// A linear part of its own (a LinExpr holding the constant and the linear
// terms) plus quadratic terms (two variable handles and a coefficient) in a
// C array.  Blocks chain through `cont` like those of LinExpr; older blocks
// are never modified.
#pragma once

#include "expr/chain.hpp"
#include "expr/termarray.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

struct QuadExprObject {
  PyObject_HEAD
  // The linear part (a LinExpr), null before __init__.  A product of two
  // variables starts ready with its terms and `lin` null: quadexpr_check,
  // which every reader runs first, then gives it its empty linear part.
  PyObject *lin;
  TermArray<QuadTerm> terms;
  PyObject *cont;  // older block (a QuadExpr) or null
  bool ready;      // set by __init__ and by the code making a block

  static int visit_objects(QuadExprObject *q, visitproc visit, void *arg) {
    Py_VISIT(q->lin);
    return 0;
  }
  static void clear_objects(QuadExprObject *q) {
    q->ready = false;
    Py_CLEAR(q->lin);
  }
};

using QuadChain = Chain<QuadExprObject, kQuadExprType>;

inline PyTypeObject *quadexpr_type() { return QuadChain::type(); }
inline bool is_quadexpr(PyObject *o) {
  PyTypeObject *t = quadexpr_type();
  return t && PyObject_TypeCheck(o, t);
}
inline QuadExprObject *Q(PyObject *o) { return reinterpret_cast<QuadExprObject *>(o); }

bool quadexpr_check(PyObject *self);
bool quadexpr_flatten(PyObject *self);
bool quadexpr_clear(PyObject *self);
// A new QuadExpr of the exact type, not yet ready, with all fields empty.
PyObject *quadexpr_alloc();
// A new ready QuadExpr of the exact type holding `lin` (stolen; null makes
// the empty part at first use) and the terms of `terms` (moved out of it);
// null with an exception (`lin` is dropped, `terms` kept).
PyObject *quadexpr_assemble(PyObject *lin, TermArray<QuadTerm> &terms);
// QuadExpr(arg) as a new object (exact type); arg may be null.
PyObject *quadexpr_construct(PyObject *arg);
// The updates behind the operators; `mult` null means 1.0.  -1 on error.
int quadexpr_add(PyObject *self, PyObject *expr, PyObject *mult);
int quadexpr_mul(PyObject *self, PyObject *factor);
// The operand test of the quadratic operators: 1, 0, -1.
int quadratic_operand(PyObject *x);

// The product of two linear operands `e * x` as a new QuadExpr.
PyObject *quadexpr_product(PyObject *e, PyObject *x);
// The product x * y of two variables: the term (1.0, x, y).
PyObject *quadexpr_var_product(PyObject *x, PyObject *y);
// QuadExpr(q)._mul(factor) as a new object.
PyObject *quadexpr_scaled(PyObject *q, PyObject *factor);

extern PyMethodDef quadexpr_terms_methods[];
extern PyMethodDef quadexpr_text_methods[];
extern PyMethodDef quadexpr_ops_methods[];
extern const ExprOperators quadexpr_operators;
PyObject *quadexpr_repr(PyObject *self);
PyObject *quadexpr_str(PyObject *self);

}  // namespace vz::expr
