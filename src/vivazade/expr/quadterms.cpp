// The quadratic term readers and writers other layers use.
#include "expr/terms.hpp"

#include "expr/chain.hpp"
#include "expr/quadexpr.hpp"

namespace vz::expr {

namespace {

// Gives the stored array itself, not a copy, and does no flattening, so the functions below see
// the terms just as they are stored.
TermArray<QuadTerm> &terms_of(PyObject *q) { return Q(q)->terms; }

// A new list of what `item(term)` gives for each term.
template <class Item>
PyObject *column(PyObject *q, Item item) {
  const TermArray<QuadTerm> &t = terms_of(q);
  Ref out(PyList_New(t.size));
  // The loop is skipped when the list could not be created, and the release below then returns
  // null. Each object from item must be a new reference, because PyList_SET_ITEM takes it over.
  for (Py_ssize_t i = 0; out && i < PyList_GET_SIZE(out.get()); ++i) {
    PyObject *o = item(t.data[i]);  // runs no code
    if (!o) return nullptr;
    PyList_SET_ITEM(out.get(), i, o);
  }
  return out.release();
}

}  // namespace

// This and the two variable readers return borrowed references, and the readers by position do not
// check the index.
PyObject *quad_lin(PyObject *q) { return Q(q)->lin; }
Py_ssize_t quad_size(PyObject *q) { return terms_of(q).size; }
PyObject *quad_var1(PyObject *q, Py_ssize_t i) { return terms_of(q).data[i].var1; }
PyObject *quad_var2(PyObject *q, Py_ssize_t i) { return terms_of(q).data[i].var2; }
double quad_coef(PyObject *q, Py_ssize_t i) { return terms_of(q).data[i].coef; }

// For callers that may run code between terms: the position is checked against the current size,
// and both variables are handed out as owned references that survive a later change of the array.
// Only the upper bound is tested, so i must not be negative.
bool quad_term_at(PyObject *q, Py_ssize_t i, Ref &var1, Ref &var2, double *coef) {
  if (i >= terms_of(q).size) return expression_changed();
  const QuadTerm &t = terms_of(q).data[i];
  var1 = Ref::borrow(t.var1);
  var2 = Ref::borrow(t.var2);
  *coef = t.coef;
  return true;
}

bool quad_reserve(PyObject *q, Py_ssize_t n) { return terms_of(q).reserve(n); }

bool quad_append(PyObject *q, double coef, PyObject *var1, PyObject *var2) {
  return terms_of(q).push(QuadTerm{var1, var2, coef});
}

bool quad_extend(PyObject *dst, PyObject *src, double mult) {
  const TermArray<QuadTerm> &s = terms_of(src);
  return terms_of(dst).extend(s.data, s.size, mult);
}

bool quad_set_terms(PyObject *q, const double *coef, PyObject *const *vars1,
                    PyObject *const *vars2, Py_ssize_t n) {
  // Built aside first, so a failed reservation leaves the old terms of q in place. The new array
  // holds its own references before replace drops the old ones.
  OwnedTerms<QuadTerm> fresh;
  if (!fresh.t.reserve(n)) return false;
  for (Py_ssize_t i = 0; i < n; ++i) fresh.t.push(QuadTerm{vars1[i], vars2[i], coef[i]});
  terms_of(q).replace(fresh.t.detach());
  return true;
}

bool quad_reset_terms(PyObject *q) {
  terms_of(q).release();
  return true;
}

PyObject *quad_coeffs_list(PyObject *q) {
  return column(q, [](const QuadTerm &t) { return PyFloat_FromDouble(t.coef); });
}
PyObject *quad_vars1_list(PyObject *q) {
  return column(q, [](const QuadTerm &t) { return Py_NewRef(t.var1); });
}
PyObject *quad_vars2_list(PyObject *q) {
  return column(q, [](const QuadTerm &t) { return Py_NewRef(t.var2); });
}

}  // namespace vz::expr
