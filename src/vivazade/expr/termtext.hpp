// Pieces of the expression texts shared by the linear and quadratic forms.
#pragma once

#include <string>

#include "toolkit/args.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

// Collects UTF-8 pieces and makes one str.
class TextBuilder {
 public:
  bool append(const char *s) {
    text_ += s;
    return true;
  }
  bool append_str(PyObject *o);  // str(o)
  bool append_unicode(PyObject *u);
  PyObject *finish() const;

 private:
  std::string text_;
};

// "" for a coefficient equal to 1, else str(coef) + " ".
bool append_coefficient(TextBuilder &out, PyObject *coef);
// The variable's name from `_safename()`, or its repr when pending or removed.
bool append_var_name(TextBuilder &out, PyObject *var);

// str() of an expression: the text `pretty` makes for the exact type
// `exact`, a subclass's own _asprettystring otherwise.
PyObject *expr_str(PyObject *self, PyTypeObject *exact, PyObject *(*pretty)(PyObject *));
// "<velrix.KIND: text>" around `text` (null passes through).
PyObject *expr_repr(const char *kind, PyObject *text);

// The methods _asprettystring and __repr__ (which coexists with the type's
// repr slot) of an expression type.
template <PyObject *(*Pretty)(PyObject *), PyObject *(*Repr)(PyObject *)>
struct TextMethods {
  static PyObject *pretty(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kw) {
    static const Signature sig("_asprettystring", {});
    return sig.bind(args, nargs, kw) ? Pretty(self) : nullptr;
  }
  static PyObject *repr(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
    static const Signature sig("__repr__", {});
    return sig.bind(args, nargs, kw) ? Repr(self) : nullptr;
  }
};
#define VZ_TEXT_METHODS(PRETTY, REPR)                                                         \
  {"_asprettystring",                                                                         \
   reinterpret_cast<PyCFunction>(                                                             \
       reinterpret_cast<void (*)(void)>(::vz::expr::TextMethods<PRETTY, REPR>::pretty)),      \
   METH_FASTCALL | METH_KEYWORDS, nullptr},                                                   \
  {                                                                                           \
    "__repr__",                                                                               \
        reinterpret_cast<PyCFunction>(                                                        \
            reinterpret_cast<void (*)(void)>(::vz::expr::TextMethods<PRETTY, REPR>::repr)),   \
        METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, nullptr                                 \
  }

}  // namespace vz::expr
