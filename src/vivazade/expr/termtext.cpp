/*
 * Builds the text of expressions from UTF-8 pieces gathered in one buffer and turned into a str at
 * the end. The append functions return false with a Python exception set, so callers can chain
 * them and stop at the first failure.
 */
#include "expr/termtext.hpp"

#include "expr/exprstate.hpp"
#include "expr/operand.hpp"

namespace vz::expr {

bool TextBuilder::append_unicode(PyObject *u) {
  Py_ssize_t n;
  const char *s = PyUnicode_AsUTF8AndSize(u, &n);
  if (!s) return false;
  // n counts bytes, not characters, and passing it keeps embedded null characters.
  text_.append(s, static_cast<size_t>(n));
  return true;
}

bool TextBuilder::append_str(PyObject *o) {
  Ref s(PyObject_Str(o));
  return s && append_unicode(s.get());
}

PyObject *TextBuilder::finish() const {
  return PyUnicode_FromStringAndSize(text_.data(), static_cast<Py_ssize_t>(text_.size()));
}

bool append_coefficient(TextBuilder &out, PyObject *coef) {
  int eq = PyObject_RichCompareBool(coef, numbers().one_int, Py_EQ);
  if (eq < 0) return false;
  // A coefficient of 1 or 1.0 adds nothing, while 2.5 adds "2.5 " with its trailing space.
  if (eq) return true;
  return out.append_str(coef) && out.append(" ");
}

bool append_var_name(TextBuilder &out, PyObject *var) {
  Ref triple(PyObject_CallMethodNoArgs(var, names()._safename));
  if (!triple) return false;
  Ref name(PySequence_GetItem(triple.get(), 0));
  Ref pending = name ? Ref(PySequence_GetItem(triple.get(), 1)) : Ref();
  Ref removed = pending ? Ref(PySequence_GetItem(triple.get(), 2)) : Ref();
  if (!removed) return false;
  int p = PyObject_IsTrue(pending.get());
  int r = p < 0 ? -1 : PyObject_IsTrue(removed.get());
  if (p < 0 || r < 0) return false;
  // Either flag makes the repr stand in for the name.
  if (p || r) {
    Ref repr(PyObject_Repr(var));
    return repr && out.append_unicode(repr.get());
  }
  return out.append_str(name.get());
}

PyObject *expr_str(PyObject *self, PyTypeObject *exact, PyObject *(*pretty)(PyObject *)) {
  if (Py_IS_TYPE(self, exact)) return pretty(self);
  return PyObject_CallMethodNoArgs(self, names()._asprettystring);
}

PyObject *expr_repr(const char *kind, PyObject *text) {
  // Takes over the caller's reference to text, so a fresh result can be passed straight in.
  Ref s(text);
  return s ? PyUnicode_FromFormat("<velrix.%s: %U>", kind, s.get()) : nullptr;
}

}  // namespace vz::expr
