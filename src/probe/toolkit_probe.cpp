// _toolkit_probe: a test-only extension exercising the toolkit on its own.
//
//   wait_for_flag(seconds)            blocks in C with the interpreter lock
//                                     released until set_flag() is called from
//                                     another thread; True if it was, False
//                                     when `seconds` ran out
//   set_flag()
//   utf8_length(text)                 the byte length of vz::to_utf8's text
//   bound(first, second, third=None)  the three slots as bound, None for
//                                     one left unset
#include <atomic>
#include <chrono>
#include <thread>

#include <cstring>

#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/gil.hpp"

namespace {

std::atomic<bool> g_flag{false};

PyObject *wait_for_flag(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("wait_for_flag", {"seconds"});
  auto a = sig.slots();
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
  if (!sig.bind(nullptr, nargs, kwnames)) return nullptr;
  g_flag = true;
  return vz::none();
}

// utf8_length(text): the length in bytes of the C text vz::to_utf8 makes.
PyObject *utf8_length(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
  static const vz::Signature sig("utf8_length", {"text"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  vz::Ref holder;
  const char *s;
  if (!vz::to_utf8(a[0], holder, &s)) return nullptr;
  return PyLong_FromSize_t(std::strlen(s));
}

// bound(first, second, third=None): what the binder fills in, an unset slot
// as None.
PyObject *bound(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("bound", {"first", "second", "third"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return Py_BuildValue("(OOO)", a[0], a[1], a[2] ? a[2] : Py_None);
}

PyMethodDef functions[] = {
    VZ_METHOD("utf8_length", utf8_length, nullptr),
    VZ_METHOD("wait_for_flag", wait_for_flag, nullptr),
    VZ_METHOD("set_flag", set_flag, nullptr),
    VZ_METHOD("bound", bound, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduledef = {PyModuleDef_HEAD_INIT, "_toolkit_probe", nullptr, 0, functions,
                         nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__toolkit_probe(void) { return PyModuleDef_Init(&moduledef); }
