// Argument binding for functions and methods called with the vectorcall
// convention (METH_FASTCALL | METH_KEYWORDS).
//
// A Signature names the parameters in order (a method lists its instance
// first, e.g. "self") and how many of them are required.  bind() fills one
// borrowed slot per parameter from positions and keywords; an optional
// parameter not given is left null so the caller applies its default:
//
//   static const vz::Signature sig("setParam", {"self", "paramname", "value"});
//   PyObject *a[3];
//   if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
//
// The TypeError texts are those of the module's calling convention:
//   "f() takes exactly 2 positional arguments (3 given)"
//   "f() got an unexpected keyword argument 'x'"
//   "f() got multiple values for keyword argument 'x'"
#pragma once

#include "ref.hpp"

#include <initializer_list>
#include <vector>

namespace vz {

class Signature {
 public:
  // All parameters required.
  Signature(const char *name, std::initializer_list<const char *> params);
  // The first `required` parameters are required, the rest optional.
  Signature(const char *name, std::initializer_list<const char *> params,
            Py_ssize_t required);

  bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
            PyObject **out) const;

  const char *name() const { return name_; }
  Py_ssize_t size() const { return static_cast<Py_ssize_t>(params_.size()); }

 private:
  void raise_count(Py_ssize_t given) const;
  const char *name_;
  std::vector<const char *> params_;
  Py_ssize_t required_;
};

// The signature of a vectorcall-style C function taking keywords.
using FastFn = PyObject *(*)(PyObject *self, PyObject *const *args,
                             Py_ssize_t nargs, PyObject *kwnames);

}  // namespace vz

// A PyMethodDef entry for a vectorcall function taking keywords.
#define VZ_METHOD(name, fn, doc)                                              \
  {                                                                           \
    name,                                                                     \
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), \
        METH_FASTCALL | METH_KEYWORDS, doc                                    \
  }
