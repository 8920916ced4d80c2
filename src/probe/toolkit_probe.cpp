// _toolkit_probe: a test-only extension exercising the toolkit on its own.
//
//   Pair(first, second, weight=1.0)   a native type made with vz::NativeType:
//                                     fields _first, _second (objects), _weight
//                                     (float), _count (int, read-only);
//                                     methods total(), scaled(factor), swap(),
//                                     other(x)
//   wait_for_flag(seconds)            blocks in C with the interpreter lock
//                                     released until set_flag() is called from
//                                     another thread; True if it was, False
//                                     when `seconds` ran out
//   set_flag()
//   utf8_length(text)                 the byte length of vz::to_utf8's text
#include <atomic>
#include <chrono>
#include <thread>

#include <cstring>

#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/gil.hpp"
#include "toolkit/nativetype.hpp"

namespace {

struct PairObj {
  PyObject_HEAD
  PyObject *first;
  PyObject *second;
  double weight;
  long long count;
};
constexpr vz::Field pair_fields[] = {
    VZ_FIELD(PairObj, first, "_first", Object),
    VZ_FIELD(PairObj, second, "_second", Object),
    VZ_FIELD(PairObj, weight, "_weight", Double),
    VZ_FIELD_RO(PairObj, count, "_count", Int64),
};
using Pair = vz::NativeType<PairObj, pair_fields>;

PairObj *as_pair(PyObject *self) { return reinterpret_cast<PairObj *>(self); }

int pair_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kw[] = {"first", "second", "weight", nullptr};
  PyObject *first, *second;
  double weight = 1.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|d", const_cast<char **>(kw), &first,
                                   &second, &weight))
    return -1;
  PairObj *p = as_pair(self);
  Py_XSETREF(p->first, Py_NewRef(first));
  Py_XSETREF(p->second, Py_NewRef(second));
  p->weight = weight;
  p->count += 1;
  return 0;
}

// total(): weight * (first + second)
PyObject *pair_total(PyObject *self, PyObject *const *, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("total", {});
  PyObject *none[1];
  if (!sig.bind(nullptr, nargs, kwnames, none) || !Pair::require(self)) return nullptr;
  PairObj *p = as_pair(self);
  vz::Ref sum(PyNumber_Add(p->first, p->second));
  vz::Ref w = sum ? vz::Ref(PyFloat_FromDouble(p->weight)) : vz::Ref();
  return w ? PyNumber_Multiply(w.get(), sum.get()) : nullptr;
}

// scaled(factor): weight * factor
PyObject *pair_scaled(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("scaled", {"factor"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  const double f = PyFloat_AsDouble(a[0]);
  if (f == -1.0 && PyErr_Occurred()) return nullptr;
  return PyFloat_FromDouble(as_pair(self)->weight * f);
}

// other(x): the object of the pair that `x` is not (by identity).
PyObject *pair_other(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
  static const vz::Signature sig("other", {"x"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a) || !Pair::require(self)) return nullptr;
  PairObj *p = as_pair(self);
  return Py_NewRef(a[0] == p->first ? p->second : p->first);
}

// swap(): exchanges the two objects in place.
PyObject *pair_swap(PyObject *self, PyObject *const *, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("swap", {});
  PyObject *none[1];
  if (!sig.bind(nullptr, nargs, kwnames, none) || !Pair::require(self)) return nullptr;
  PairObj *p = as_pair(self);
  std::swap(p->first, p->second);
  return vz::none();
}

PyMethodDef pair_methods[] = {
    VZ_METHOD("total", pair_total, "weight * (first + second)"),
    VZ_METHOD("scaled", pair_scaled, "weight * factor"),
    VZ_METHOD("swap", pair_swap, "exchange first and second"),
    VZ_METHOD("other", pair_other, "the object of the pair that x is not"),
    {nullptr, nullptr, 0, nullptr},
};

std::atomic<bool> g_flag{false};

PyObject *wait_for_flag(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("wait_for_flag", {"seconds"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  const double seconds = PyFloat_AsDouble(a[0]);
  if (seconds == -1.0 && PyErr_Occurred()) return nullptr;
  g_flag = false;
  const bool seen = vz::without_gil([seconds] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_flag.load()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
  return PyBool_FromLong(seen);
}

PyObject *set_flag(PyObject *, PyObject *const *, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("set_flag", {});
  PyObject *none[1];
  if (!sig.bind(nullptr, nargs, kwnames, none)) return nullptr;
  g_flag = true;
  return vz::none();
}

// utf8_length(text): the length in bytes of the C text vz::to_utf8 makes.
PyObject *utf8_length(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("utf8_length", {"text"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref holder;
  const char *s;
  if (!vz::to_utf8(a[0], holder, &s)) return nullptr;
  return PyLong_FromSize_t(std::strlen(s));
}

PyMethodDef functions[] = {
    VZ_METHOD("utf8_length", utf8_length, nullptr),
    VZ_METHOD("wait_for_flag", wait_for_flag, nullptr),
    VZ_METHOD("set_flag", set_flag, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

int exec(PyObject *m) {
  vz::Ref t = Pair::make(m, {"_toolkit_probe.Pair", "A pair of objects with a weight.",
                             pair_methods, {{Py_tp_init, reinterpret_cast<void *>(pair_init)}}});
  return t && PyModule_AddObjectRef(m, "Pair", t.get()) == 0 ? 0 : -1;
}

PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void *>(exec)}, {0, nullptr}};

PyModuleDef moduledef = {PyModuleDef_HEAD_INIT, "_toolkit_probe", nullptr, 0, functions,
                         slots, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__toolkit_probe(void) { return PyModuleDef_Init(&moduledef); }
