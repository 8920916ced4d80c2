// Native reads of the arrays of a compressed sparse matrix: index arrays of
// either integer width and float64 data, each C-contiguous and read in place
// when it already is.
#pragma once

#include <cstdint>

#include "matrix/core/arrays.hpp"
#include "matrix/mvar/mvar.hpp"

namespace vz::matrix {

// A one-dimensional index array of int32 or int64 read in place (any other
// integer type is converted to int64), C-contiguous.
class IndexArray {
 public:
  bool open(PyObject *arr) {
    Ref dt(PyObject_GetAttrString(arr, "dtype"));
    Ref kind(dt ? PyObject_GetAttrString(dt.get(), "kind") : nullptr);
    Ref isize(kind ? PyObject_GetAttrString(dt.get(), "itemsize") : nullptr);
    if (!isize) return false;
    const long width = PyLong_AsLong(isize.get());
    if (width == -1 && PyErr_Occurred()) return false;
    narrow_ = width == 4 && PyUnicode_CompareWithASCIIString(kind.get(), "i") == 0;
    Ref want(PyUnicode_FromString(narrow_ ? "int32" : "int64"));
    arr_ = want ? np_call("ascontiguousarray", {arr}, {{"dtype", want.get()}}) : Ref();
    if (!arr_ || !size_of(arr_.get(), &n_) || !buf_.open(arr_.get(), false)) return false;
    return true;
  }
  Py_ssize_t size() const { return n_; }
  int64_t operator[](Py_ssize_t i) const {
    return narrow_ ? static_cast<const int32_t *>(buf_.data())[i]
                   : static_cast<const int64_t *>(buf_.data())[i];
  }

 private:
  Ref arr_;
  Buffer buf_;
  Py_ssize_t n_ = 0;
  bool narrow_ = false;
};

// A float64 array read in place when it is C-contiguous float64.
struct Floats {
  Ref arr;
  Buffer buf;
  Py_ssize_t n = 0;
  bool open(PyObject *a) {
    Ref f64(PyUnicode_FromString("float64"));
    arr = f64 ? np_call("ascontiguousarray", {a}, {{"dtype", f64.get()}}) : Ref();
    return arr && size_of(arr.get(), &n) && buf.open(arr.get(), false);
  }
  const double *data() const { return static_cast<const double *>(buf.data()); }
};

// The invariants of compressed arrays with `outer` rows (columns) whose
// indices address `inner` entries of the other operand: `outer` + 1 row
// pointers from 0, not decreasing, within the index and value arrays, every
// index in [0, inner).  False with ValueError otherwise; nothing is read out
// of bounds.
inline bool check_compressed(const IndexArray &beg, const IndexArray &ind, Py_ssize_t nval,
                             Py_ssize_t outer, Py_ssize_t inner) {
  if (beg.size() != outer + 1) {
    PyErr_Format(PyExc_ValueError, "Matrix has %zd rows for %zd expression elements",
                 beg.size() - 1, outer);
    return false;
  }
  bool ok = beg[0] == 0 && beg[outer] <= ind.size() && beg[outer] <= nval;
  for (Py_ssize_t i = 0; ok && i < outer; ++i) ok = beg[i + 1] >= beg[i];
  if (!ok) {
    PyErr_SetString(PyExc_ValueError, "Matrix row pointers do not fit its entries");
    return false;
  }
  for (int64_t k = 0; k < beg[outer]; ++k) {
    if (ind[k] < 0 || ind[k] >= inner) {
      PyErr_Format(PyExc_ValueError, "Matrix index %lld beyond the %zd entries it addresses",
                   static_cast<long long>(ind[k]), inner);
      return false;
    }
  }
  return true;
}

}  // namespace vz::matrix
