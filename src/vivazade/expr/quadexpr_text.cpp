// QuadExpr printed form: the linear part's text, then the quadratic terms in
// brackets, as stored.
#include <algorithm>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/termtext.hpp"
#include "toolkit/args.hpp"

namespace vz::expr {

namespace {

PyObject *pretty(PyObject *self) {
  if (!quadexpr_check(self)) return nullptr;
  if (Py_IS_TYPE(self, quadexpr_type())) {
    if (!quadexpr_flatten(self)) return nullptr;
  } else {
    Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
    if (!r || !quadexpr_check(self)) return nullptr;
  }
  QuadExprObject *q = Q(self);
  Ref C(PyList_GetSlice(q->coeffs, 0, PY_SSIZE_T_MAX));
  Ref V1 = C ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref V2 = V1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!V2) return nullptr;
  Ref lin = Ref::borrow(q->lin);
  Ref lintext(PyObject_CallMethodNoArgs(lin.get(), names()._asprettystring));
  if (!lintext) return nullptr;
  TextBuilder out;
  if (!out.append_str(lintext.get())) return nullptr;
  const Py_ssize_t n = std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                                 PyList_GET_SIZE(V2.get())});
  if (n == 0) return out.finish();
  out.append(" + [ ");
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i > 0) out.append(" + ");
    PyObject *v1 = PyList_GET_ITEM(V1.get(), i), *v2 = PyList_GET_ITEM(V2.get(), i);
    TextBuilder second;
    if (!append_coefficient(out, PyList_GET_ITEM(C.get(), i)) || !append_var_name(out, v1) ||
        !append_var_name(second, v2))
      return nullptr;
    Ref same(PyObject_CallMethodOneArg(v1, names().sameAs, v2));
    if (!same) return nullptr;
    int t = PyObject_IsTrue(same.get());
    if (t < 0) return nullptr;
    if (t) {
      out.append(" ^ 2");
    } else {
      Ref s(second.finish());
      if (!s || !out.append(" * ") || !out.append_unicode(s.get())) return nullptr;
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
