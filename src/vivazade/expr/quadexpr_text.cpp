// QuadExpr printed form: the linear part's text, then the quadratic terms in
// brackets, as stored.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/termtext.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

// "" for a coefficient equal to 1, else the float's str() and a space.
bool append_coef(TextBuilder &out, double c) {
  // Only exactly 1 is left out: 1.0 gives "x", while 2.0 gives "2.0 x" and -1.0 gives "-1.0 x".
  if (c == 1.0) return true;
  char *text = PyOS_double_to_string(c, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (!text) return false;
  out.append(text);
  PyMem_Free(text);
  return out.append(" ");
}

PyObject *pretty(PyObject *self) {
  if (!quadexpr_check(self)) return nullptr;
  // The exact type is flattened directly. A subclass goes through the method lookup so that its
  // own _flatten runs, and since that can be arbitrary code, self is checked again before its
  // fields are read.
  if (Py_IS_TYPE(self, quadexpr_type())) {
    if (!quadexpr_flatten(self)) return nullptr;
  } else {
    Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
    if (!r || !quadexpr_check(self)) return nullptr;
  }
  OwnedTerms<QuadTerm> snap;  // a name or sameAs may run code
  const TermArray<QuadTerm> &t = Q(self)->terms;
  if (!snap.t.extend(t.data, t.size)) return nullptr;
  // Held by a reference of our own, because the call below may run code that replaces the
  // expression's linear part.
  Ref lin = Ref::borrow(Q(self)->lin);
  Ref lintext(PyObject_CallMethodNoArgs(lin.get(), names()._asprettystring));
  if (!lintext) return nullptr;
  TextBuilder out;
  if (!out.append_str(lintext.get())) return nullptr;
  const Py_ssize_t n = snap.t.size;
  // Without quadratic terms the linear text stands alone, with no empty brackets.
  if (n == 0) return out.finish();
  out.append(" + [ ");
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i > 0) out.append(" + ");
    const QuadTerm term = snap.t.data[i];
    // The second name goes to a builder of its own, since whether it is printed depends on sameAs.
    // With coefficients 3 and 1, the terms x*x and x*y print as " + [ 3.0 x ^ 2 + x * y ]".
    TextBuilder second;
    if (!append_coef(out, term.coef) || !append_var_name(out, term.var1) ||
        !append_var_name(second, term.var2))
      return nullptr;
    Ref same(PyObject_CallMethodOneArg(term.var1, names().sameAs, term.var2));
    if (!same) return nullptr;
    int s = PyObject_IsTrue(same.get());
    if (s < 0) return nullptr;
    if (s) {
      out.append(" ^ 2");
    } else {
      Ref text(second.finish());
      if (!text || !out.append(" * ") || !out.append_unicode(text.get())) return nullptr;
    }
  }
  out.append(" ]");
  return out.finish();
}

}  // namespace

PyObject *quadexpr_str(PyObject *self) { return expr_str(self, quadexpr_type(), pretty); }

PyObject *quadexpr_repr(PyObject *self) { return expr_repr("QuadExpr", quadexpr_str(self)); }

PyMethodDef quadexpr_text_methods[] = {
    VZ_TEXT_METHODS(pretty, quadexpr_repr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
