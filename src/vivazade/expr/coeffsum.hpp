// The running sum of the coefficients of one merged term, as _normalize
// forms it: the host's addition from left to right.  Float coefficients are
// summed as doubles (the same values the host's float addition gives); a
// single coefficient stays the very object it was.
#pragma once

#include "expr/exprstate.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

class CoeffSum {
 public:
  explicit CoeffSum(PyObject *first) : first_(Ref::borrow(first)) {
    if (PyFloat_CheckExact(first)) sum_ = PyFloat_AS_DOUBLE(first);
    else generic_ = first_;
  }

  // Adds the next coefficient; false with an exception set.
  bool add(PyObject *c) {
    ++count_;
    if (!generic_ && PyFloat_CheckExact(c)) {
      sum_ += PyFloat_AS_DOUBLE(c);
      return true;
    }
    Ref cur = generic_ ? generic_ : Ref(PyFloat_FromDouble(sum_));
    if (!cur) return false;
    generic_.reset(PyNumber_Add(cur.get(), c));
    return bool(generic_);
  }

  // While is_float(): the running sum, and the sum of two or more float
  // coefficients formed outside (from left to right) taken as the new one.
  double float_sum() const { return sum_; }
  void set_float_sum(double s) {
    sum_ = s;
    if (count_ < 2) count_ = 2;
  }

  // True while the sum is kept as a double (no code of a coefficient ran).
  bool is_float() const { return !generic_; }

  // The merged coefficient (a new reference), or null with an exception.
  PyObject *value() const {
    if (count_ == 1) return first_.newref();
    if (generic_) return generic_.newref();
    return PyFloat_FromDouble(sum_);
  }

  // 1 when the merged coefficient compares unequal to 0, 0, or -1.
  int nonzero() const {
    if (!generic_) return count_ == 1 ? PyFloat_AS_DOUBLE(first_.get()) != 0.0 : sum_ != 0.0;
    return PyObject_RichCompareBool(generic_.get(), numbers().zero_int, Py_NE);
  }

 private:
  Ref first_;
  Ref generic_;  // the host's running sum once a coefficient is not a float
  double sum_ = 0.0;
  int count_ = 1;
};

}  // namespace vz::expr
