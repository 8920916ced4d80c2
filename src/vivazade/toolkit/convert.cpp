/*
 * Turns Python values into C doubles, ints, chars and text, and C strings back into Python
 * objects. to_char() falls through to to_int32() for integer codes, and both paths of to_int32()
 * end in the range check of long_to_int32(). The converters write *out only on success, so the
 * caller's earlier value survives a failure.
 */
#include "convert.hpp"

#include <climits>
#include <cstring>

namespace vz {

bool to_double(PyObject *o, double *out) {
  double v = PyFloat_AsDouble(o);
  // -1.0 is also a valid result, so only a pending exception makes it a failure.
  if (v == -1.0 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

static bool long_to_int32(PyObject *num, int *out) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(num, &overflow);
  if (v == -1 && PyErr_Occurred()) return false;
  // 2**70 doesn't fit long long and sets overflow, while 3000000000 fits and is caught by the
  // comparison with INT_MAX.
  if (overflow != 0 || v < INT_MIN || v > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool to_int32(PyObject *o, int *out) {
  if (PyLong_Check(o)) return long_to_int32(o, out);
  PyNumberMethods *nb = Py_TYPE(o)->tp_as_number;
  // The slot is read directly, so a str, which int() would parse, is refused here.
  if (!nb || !nb->nb_int) {
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return false;
  }
  Ref num(nb->nb_int(o));
  if (!num) return false;
  if (!PyLong_Check(num.get())) {
    PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)",
                 Py_TYPE(num.get())->tp_name);
    return false;
  }
  return long_to_int32(num.get(), out);
}

bool to_char(PyObject *o, char *out) {
  if (PyBytes_Check(o)) {
    if (PyBytes_GET_SIZE(o) != 1) {
      PyErr_Format(PyExc_ValueError,
                   "only single character unicode strings can be converted to "
                   "Py_UCS4, got length %zd",
                   PyBytes_GET_SIZE(o));
      return false;
    }
    *out = PyBytes_AS_STRING(o)[0];
    return true;
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(o);
    if (n != 1) {
      PyErr_Format(PyExc_ValueError,
                   "only single character unicode strings can be converted to "
                   "Py_UCS4, got length %zd",
                   n);
      return false;
    }
    Py_UCS4 c = PyUnicode_READ_CHAR(o, 0);
    if (c > 255) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
      return false;
    }
    *out = static_cast<char>(c);
    return true;
  }
  int v;
  if (!to_int32(o, &v)) return false;
  // Signed and unsigned codes both pass: where char is signed, -56 and 200 give the same byte.
  if (v < CHAR_MIN || v > 255) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return false;
  }
  *out = static_cast<char>(v);
  return true;
}

bool to_utf8(PyObject *o, Ref &holder, const char **out) {
  const char *s;
  Py_ssize_t n;
  if (PyBytes_Check(o)) {
    s = PyBytes_AS_STRING(o);
    n = PyBytes_GET_SIZE(o);
  } else if (PyUnicode_Check(o)) {
    if (!(s = PyUnicode_AsUTF8AndSize(o, &n))) return false;
  } else {
    PyErr_Format(PyExc_TypeError, "expected str or bytes, got %.200s", Py_TYPE(o)->tp_name);
    return false;
  }
  // C text ends at the first NUL: three bytes with a NUL in the middle have n 3 but strlen 1, and
  // the solver would see only the first.
  if (static_cast<size_t>(n) != std::strlen(s)) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return false;
  }
  // *out points into storage that belongs to o, so holder keeps o alive.
  holder = Ref::borrow(o);
  *out = s;
  return true;
}

PyObject *bytes_from_cstr(const char *s) { return PyBytes_FromString(s ? s : ""); }

PyObject *str_from_cstr_replace(const char *s) {
  if (!s) s = "";
  return PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(std::strlen(s)), "replace");
}

}  // namespace vz
