/*
 * Binds a call's arguments to parameter slots in four steps: check the positional count, copy
 * positions, place keywords by name, look for required slots still empty. The first and last steps
 * report through raise_count.
 */
#include "args.hpp"

#include <cstring>

namespace vz {

void SignatureHead::raise_count(Py_ssize_t given) const {
  const Py_ssize_t total = size_;
  const bool exact = required_ == total;
  const char *how;
  Py_ssize_t expected;
  // With 2 of 3 parameters required, 1 given reads "at least 2" and 4 given reads "at most 3".
  if (given < required_) {
    how = exact ? "exactly" : "at least";
    expected = required_;
  } else {
    how = exact ? "exactly" : "at most";
    expected = total;
  }
  PyErr_Format(PyExc_TypeError,
               "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               name_, how, expected, expected == 1 ? "" : "s", given);
}

bool SignatureHead::bind_slots(const char *const *params, PyObject *const *args,
                               Py_ssize_t nargs, PyObject *kwnames, PyObject **out) const {
  const Py_ssize_t total = size_;
  if (nargs > total) {
    raise_count(nargs);
    return false;
  }
  // The null tail matters: the duplicate and missing checks below both read null as not given.
  for (Py_ssize_t i = 0; i < total; ++i) out[i] = i < nargs ? args[i] : nullptr;

  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", name_);
      return false;
    }
    Py_ssize_t found = -1;
    for (Py_ssize_t i = 0; i < total; ++i) {
      if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   name_, key);
      return false;
    }
    if (out[found]) {
      PyErr_Format(PyExc_TypeError,
                   "%s() got multiple values for keyword argument '%U'", name_, key);
      return false;
    }
    // Keyword values follow the positional ones in args, and nargs counts only the latter.
    out[found] = args[nargs + k];
  }
  for (Py_ssize_t i = 0; i < required_; ++i) {
    if (!out[i]) {
      // Reports the first gap's index as the count, which is below required_ and so selects the
      // too-few wording.
      raise_count(i);
      return false;
    }
  }
  return true;
}

}  // namespace vz
