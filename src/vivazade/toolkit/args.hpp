// Argument binding for functions and methods called with the vectorcall
// convention (METH_FASTCALL | METH_KEYWORDS).
//
// A Signature names the parameters in order (a method lists its instance
// first, e.g. "self") and how many of them are required.  Its size comes
// from the braced list of names, and bind() fills the signature's own
// Slots, one borrowed slot per parameter, from positions and keywords; an
// optional parameter not given is left null so the caller applies its
// default:
//
//   static const vz::Signature sig("setParam", {"self", "paramname", "value"});
//   auto a = sig.slots();
//   if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
//
// A signature without parameters is written with {} and bound without
// slots: `if (!sig.bind(args, nargs, kwnames)) return nullptr;`.
// Signatures built from constants are constant-initialized, so a static one
// costs neither an allocation nor a guard at its call.
//
// The TypeError texts are those of the module's calling convention:
//   "f() takes exactly 2 positional arguments (3 given)"
//   "f() got an unexpected keyword argument 'x'"
//   "f() got multiple values for keyword argument 'x'"
#pragma once

#include "ref.hpp"

#include <array>
#include <cstddef>

namespace vz {

// The part of a signature its binding reads besides the names.
class SignatureHead {
 public:
  constexpr SignatureHead(const char *name, Py_ssize_t size, Py_ssize_t required)
      : name_(name), size_(size), required_(required) {}

  const char *name() const { return name_; }
  Py_ssize_t size() const { return size_; }

 protected:
  // Fills out[0..size) from the call's arguments; false with a TypeError set.
  bool bind_slots(const char *const *params, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames, PyObject **out) const;

 private:
  void raise_count(Py_ssize_t given) const;
  const char *name_;
  Py_ssize_t size_;
  Py_ssize_t required_;
};

// The braced list of a signature without parameters.
struct NoParams {};

template <std::size_t N>
class Signature : public SignatureHead {
 public:
  using Slots = std::array<PyObject *, N>;

  // All parameters required.
  template <std::size_t M>
    requires(M == N)
  constexpr Signature(const char *name, const char *const (&params)[M])
      : Signature(name, params, static_cast<Py_ssize_t>(N)) {}
  // The first `required` parameters are required, the rest optional.
  template <std::size_t M>
    requires(M == N)
  constexpr Signature(const char *name, const char *const (&params)[M], Py_ssize_t required)
      : SignatureHead(name, static_cast<Py_ssize_t>(N), required), params_(std::to_array(params)) {}
  constexpr Signature(const char *name, NoParams)
    requires(N == 0)
      : SignatureHead(name, 0, 0) {}

  // Storage for one call's arguments, as bind() fills it.
  Slots slots() const { return Slots{}; }

  bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, Slots &out) const {
    return bind_slots(params_.data(), args, nargs, kwnames, out.data());
  }
  // A call of a function without parameters: refuses any argument.
  bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) const
    requires(N == 0)
  {
    return bind_slots(nullptr, args, nargs, kwnames, nullptr);
  }

 private:
  std::array<const char *, N> params_{};
};

template <std::size_t M>
Signature(const char *, const char *const (&)[M]) -> Signature<M>;
template <std::size_t M>
Signature(const char *, const char *const (&)[M], Py_ssize_t) -> Signature<M>;
Signature(const char *, NoParams) -> Signature<0>;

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
