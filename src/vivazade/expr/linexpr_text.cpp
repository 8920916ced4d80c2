// LinExpr printed forms: the term text, repr and the chain dump.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "expr/termtext.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// Builds the text from the constant, if it is not zero, followed by the terms, joined by " + ".
// The chain is flattened first, by name for a subclass, because the lists and the constant are
// read from the own block.
PyObject *pretty(PyObject *self) {
  if (!linexpr_check(self)) return nullptr;
  if (Py_IS_TYPE(self, linexpr_type())) {
    if (!linexpr_flatten(self)) return nullptr;
  } else {
    Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
    if (!r || !linexpr_check(self)) return nullptr;
  }
  // The variables are read from a copy: a name's lookup may run code.
  Ref V(lin_vars_list(self));
  Ref C = V ? Ref(lin_coeffs_list(self)) : Ref();
  if (!C) return nullptr;
  TextBuilder out;
  const double constant = L(self)->constant;
  // Written as a negated equality so that a Nan constant is printed; -0.0 counts as zero and is
  // left out.
  const bool has_const = !(constant == 0.0);
  const Py_ssize_t n = std::min(PyList_GET_SIZE(V.get()), PyList_GET_SIZE(C.get()));
  if (has_const) {
    Ref c(PyFloat_FromDouble(constant));
    // "0.0" is printed just when there is neither a constant nor a term, so the text is not empty.
    if (!c || !out.append_str(c.get())) return nullptr;
  } else if (n == 0) {
    if (!out.append("0.0")) return nullptr;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The first term needs a separator if a constant stands before it.
    if ((i > 0 || has_const) && !out.append(" + ")) return nullptr;
    if (!append_coefficient(out, PyList_GET_ITEM(C.get(), i)) ||
        !append_var_name(out, PyList_GET_ITEM(V.get(), i)))
      return nullptr;
  }
  return out.finish();
}

// Shows the blocks as they are, without flattening: the own block first, then each one reached
// through `cont`. Two blocks print as "<DBGLinExpr len=2 const=1.000000", a new line with "  |
// <DBGLinExpr 1 const=0.000000>", and a final " >".
PyObject *m_dbgprint(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_dbgprint", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!linexpr_check(self)) return nullptr;
  auto own_len = [](PyObject *b) -> Py_ssize_t {
    return L(b)->terms.size;
  };
  std::string text = "<DBGLinExpr len=" + std::to_string(own_len(self)) + " const=";
  {
    // The returned buffer belongs to the caller and must be freed with PyMem_Free once its text is
    // copied.
    char *s = PyOS_double_to_string(L(self)->constant, 'f', 6, 0, nullptr);
    if (!s) return nullptr;
    text += s;
    PyMem_Free(s);
  }
  if (!L(self)->cont) {
    text += ">";
  } else {
    for (PyObject *b = L(self)->cont; b; b = L(b)->cont) {
      char *s = PyOS_double_to_string(L(b)->constant, 'f', 6, 0, nullptr);
      if (!s) return nullptr;
      text += "\n  |  <DBGLinExpr " + std::to_string(own_len(b)) + " const=" + s + ">";
      PyMem_Free(s);
    }
    text += " >";
  }
  Ref str(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!str) return nullptr;
  // Going through Python's `print` sends the text to the current sys.stdout, so redirection works.
  Ref builtins(PyImport_ImportModule("builtins"));
  Ref print = builtins ? Ref(PyObject_GetAttrString(builtins.get(), "print")) : Ref();
  if (!print) return nullptr;
  Ref r(PyObject_CallOneArg(print.get(), str.get()));
  return r ? none() : nullptr;
}

}  // namespace

PyObject *linexpr_str(PyObject *self) { return expr_str(self, linexpr_type(), pretty); }

PyObject *linexpr_repr(PyObject *self) { return expr_repr("LinExpr", linexpr_str(self)); }

PyMethodDef linexpr_text_methods[] = {
    VZ_TEXT_METHODS(pretty, linexpr_repr),
    VZ_METHOD("_dbgprint", m_dbgprint, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
