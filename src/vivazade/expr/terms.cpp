// The linear term readers and writers other layers use.
#include "expr/terms.hpp"

#include "expr/linexpr.hpp"

namespace vz::expr {

namespace {

// Refers to the live array. Growing it may move the buffer, so don't keep a pointer into data
// across an append or reserve.
TermArray<LinTerm> &terms_of(PyObject *e) { return L(e)->terms; }

}  // namespace

Py_ssize_t lin_size(PyObject *e) { return terms_of(e).size; }
PyObject *lin_var(PyObject *e, Py_ssize_t i) { return terms_of(e).data[i].var; }
double lin_coef(PyObject *e, Py_ssize_t i) { return terms_of(e).data[i].coef; }
double &lin_constant(PyObject *e) { return L(e)->constant; }

bool expression_changed() {
  PyErr_SetString(PyExc_RuntimeError, "expression changed while it was read");
  return false;
}

bool lin_term_at(PyObject *e, Py_ssize_t i, Ref &var, double *coef) {
  // Checks against the present size: if a callback cut five terms to three, asking for i = 4
  // raises instead of reading past the end.
  if (i >= terms_of(e).size) return expression_changed();
  var = Ref::borrow(terms_of(e).data[i].var);
  *coef = terms_of(e).data[i].coef;
  return true;
}

bool lin_reserve(PyObject *e, Py_ssize_t n) { return terms_of(e).reserve(n); }

bool lin_append(PyObject *e, double coef, PyObject *var) {
  return terms_of(e).push(LinTerm{var, coef});
}

bool lin_extend(PyObject *dst, PyObject *src, double mult) {
  // When dst is src, extend reloads the pointer after growing, and the count is taken beforehand:
  // terms a, b with mult 2 become a, b, 2a, 2b.
  return terms_of(dst).extend(terms_of(src).data, terms_of(src).size, mult);
}

bool lin_set_terms(PyObject *e, const double *coef, PyObject *const *vars, Py_ssize_t n) {
  TermArray<LinTerm> t{};
  if (!t.reserve(n)) return false;
  // push can fail only while growing, and the reserve above rules that out, so its result needs no
  // check.
  for (Py_ssize_t i = 0; i < n; ++i) t.push(LinTerm{vars[i], coef[i]});
  // Swapped in only once complete, so a failed reserve leaves the expression as it was.
  terms_of(e).replace(std::move(t));
  return true;
}

bool lin_reset(PyObject *e, double constant) {
  if (!linexpr_clear(e)) return false;
  L(e)->constant = constant;
  return true;
}

bool lin_assign(PyObject *dst, PyObject *src) {
  if (dst == src) return true;
  TermArray<LinTerm> t{};
  // The only step that can fail comes before dst is touched.
  if (!t.extend(terms_of(src).data, terms_of(src).size)) return false;
  L(dst)->constant = L(src)->constant;
  L(dst)->ready = 1;
  terms_of(dst).replace(std::move(t));
  LinChain::set_cont(dst, nullptr);
  return true;
}

PyObject *lin_coeffs_list(PyObject *e) {
  const TermArray<LinTerm> &t = L(e)->terms;
  Ref out(PyList_New(t.size));
  for (Py_ssize_t i = 0; out && i < t.size; ++i) {
    PyObject *f = PyFloat_FromDouble(t.data[i].coef);
    if (!f) return nullptr;
    // The list takes over f. On an early return, the Ref drops the partly filled list.
    PyList_SET_ITEM(out.get(), i, f);
  }
  return out.release();
}

PyObject *lin_vars_list(PyObject *e) {
  const TermArray<LinTerm> &t = L(e)->terms;
  PyObject *out = PyList_New(t.size);
  // The list slot consumes a reference, so a new one is taken and the block keeps its own.
  for (Py_ssize_t i = 0; out && i < t.size; ++i) PyList_SET_ITEM(out, i, Py_NewRef(t.data[i].var));
  return out;
}

}  // namespace vz::expr
