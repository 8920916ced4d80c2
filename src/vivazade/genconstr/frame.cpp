/*
 * Converts Python arguments into the plain values the solver library takes, and library results
 * back into Python objects. A builder calls begin first, since var_index needs the capsule it
 * yields, then converts its arguments and finishes with add_one. A query checks the handle with
 * query_index, reads the model pointer with query_ptr and builds its answer from var_list and the
 * list makers. Failure is a false or null result with a Python exception set, so callers return
 * without raising their own.
 */
#include "genconstr/frame.hpp"

#include <climits>

#include "elements/attrutil.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

namespace vz::genconstr {

// Only the capsule is kept from lv. The model pointer is dropped because converting arguments can
// run Python code, and add_one reads it afresh just before the library call.
bool begin(PyObject *self, Ref &cmodel) {
  if (!model::setup(self)) return false;
  model::construct::Live lv;
  if (!model::construct::live(self, lv)) return false;
  cmodel = std::move(lv.cmodel);
  return true;
}

bool var_index(PyObject *self, PyObject *cmodel, PyObject *v, int *out) {
  if (Py_IS_TYPE(v, elements::handle_type(elements::kVar)))
    return model::construct::var_position(cmodel, v, out);
  Ref pos(call_global("_extract_varlike_cindex", {v, self}));
  if (!pos) return false;
  const long j = PyLong_AsLong(pos.get());
  if (j == -1 && PyErr_Occurred()) return false;
  // Where long has 64 bits, 2147483648 would change its value in the cast below, so it is refused.
  if (j < INT_MIN || j > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *out = static_cast<int>(j);
  return true;
}

// A null v is an omitted argument. In that case holder stays untouched and the result points to a
// string literal.
bool solver_text(PyObject *v, const char *what, Ref &holder, const char **out) {
  if (v == nullptr || v == Py_None) {
    *out = "";
    return true;
  }
  return text::solver_text(v, what, holder, out);
}

bool count_of(PyObject *seq, int *out) {
  const Py_ssize_t n = PyObject_Length(seq);
  if (n < 0) return false;
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "too many items for the solver's 32-bit count");
    return false;
  }
  *out = static_cast<int>(n);
  return true;
}

// Looks the item up as seq[i] with a Python int, so lists and arrays work alike. A null index
// skips the lookup and leaves the first exception in place.
bool item_double(PyObject *seq, Py_ssize_t i, double *out) {
  Ref index(PyLong_FromSsize_t(i));
  Ref item(index ? PyObject_GetItem(seq, index.get()) : nullptr);
  if (!item) return false;
  *out = PyFloat_AsDouble(item.get());
  return !(*out == -1.0 && PyErr_Occurred());
}

}  // namespace vz::genconstr

namespace vz::genconstr {

bool query_index(PyObject *self, PyObject *genconstr, int *out) {
  if (!attr::cindex(genconstr, out)) return false;
  // add_one creates handles with index -1. A negative index skips the model comparison and ends in
  // the same error as a handle of another model.
  if (*out >= 0) {
    Ref theirs(PyObject_GetAttrString(genconstr, "_cmodel"));
    Ref mine(theirs ? PyObject_GetAttrString(self, "_cmodel") : nullptr);
    if (!mine) return false;
    const int same = PyObject_RichCompareBool(theirs.get(), mine.get(), Py_EQ);
    if (same < 0) return false;
    if (same) return true;
  }
  raise_velrix(VRX_ERROR_NOT_IN_MODEL, "general constraint not in model");
  return false;
}

bool add_documented(PyObject *model_class, PyMethodDef *defs, size_t n) {
  // The help text is set before the method is added. A failure stops the loop, and the methods
  // added before it stay on the class.
  for (size_t i = 0; i < n; ++i) {
    defs[i].ml_doc = doc_of(defs[i].ml_name);
    if (!add_methods(model_class, {&defs[i]})) return false;
  }
  return true;
}

bool query_ptr(PyObject *self, VRXmodel **out) { return model::live_ptr(self, out); }

bool var_list(PyObject *self, Ref &list) {
  Ref cmodel;
  return model::setup(self) && model::registry_fields(self, elements::kVar, list, cmodel);
}

PyObject *var_at(PyObject *list, int j) { return PySequence_GetItem(list, j); }

// Append takes its own reference, so v can drop its own each round. With n = 0 the result is an
// empty list, and on failure out releases the partial one.
PyObject *vars_at(PyObject *list, const int *cols, int n) {
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  for (int i = 0; i < n; ++i) {
    Ref v(var_at(list, cols[i]));
    if (!v || PyList_Append(out.get(), v.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject *floats(const double *v, int n) {
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  for (int i = 0; i < n; ++i) {
    Ref f(PyFloat_FromDouble(v[i]));
    if (!f || PyList_Append(out.get(), f.get()) < 0) return nullptr;
  }
  return out.release();
}

}  // namespace vz::genconstr
