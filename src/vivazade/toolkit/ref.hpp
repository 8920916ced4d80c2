// Owning reference to a Python object.
//
// Ref holds one strong reference and releases it when it goes out of scope,
// so an early return on an error path never leaks and never double-frees.
//   Ref r(PyObject_Call(...));     // steals a new reference
//   Ref b = Ref::borrow(obj);      // takes an extra reference to a borrowed one
//   return r.release();            // hands the reference to the caller
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace vz {

class Ref {
 public:
  Ref() noexcept = default;
  explicit Ref(PyObject *steal) noexcept : p_(steal) {}
  static Ref borrow(PyObject *p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref &o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref &operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject *get() const noexcept { return p_; }
  // Gives up ownership: the caller now holds the reference.
  PyObject *release() noexcept { return std::exchange(p_, nullptr); }
  // A new reference for the caller; this Ref keeps its own.
  PyObject *newref() const noexcept {
    Py_XINCREF(p_);
    return p_;
  }
  void reset(PyObject *steal = nullptr) noexcept { Ref(steal).swap(*this); }
  void swap(Ref &o) noexcept { std::swap(p_, o.p_); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject *p_ = nullptr;
};

// Returns a new reference to None, for `return none();`.
inline PyObject *none() { Py_RETURN_NONE; }

}  // namespace vz
