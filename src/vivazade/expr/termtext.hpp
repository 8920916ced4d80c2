// Pieces of the expression texts shared by the linear and quadratic forms.
#pragma once

#include <string>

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

}  // namespace vz::expr
