// Module start-up: the import entry point, the host checks, and the body.
#include <cstdio>
#include <cstring>

#include "module/body.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace {

PyObject *g_created = nullptr;      // the module object made by create (strong)
PyObject *g_initialised = nullptr;  // the module whose start-up ran (borrowed)
int64_t g_interpreter = -1;

// Built-in names the module relies on, checked once at start-up.
const char *const kBuiltins[] = {
    "object",       "property",        "staticmethod",
    "ImportError",  "super",           "range",
    "print",        "MemoryError",     "enumerate",
    "DeprecationWarning", "NotImplemented", "reversed",
    "min",          "NotImplementedError", "ValueError",
    "IndexError",   "AttributeError",  "AssertionError",
    "Ellipsis",     "max",             "RuntimeWarning",
    "all",          "zip",             "TypeError",
    "map",          "sum",             "OverflowError",
    "KeyError",     "chr",             "__import__",
    "id"};

bool check_builtins() {
  PyObject *builtins = PyEval_GetBuiltins();  // borrowed dict
  for (const char *name : kBuiltins) {
    if (PyDict_GetItemString(builtins, name)) continue;
    if (PyErr_Occurred()) return false;
    vz::Ref uname(PyUnicode_FromString(name));
    if (uname) PyErr_Format(PyExc_NameError, "name '%U' is not defined", uname.get());
    return false;
  }
  return true;
}

// Warns when the interpreter's major.minor differs from the one the module
// was compiled for.  Only an error when the warnings filter makes it one.
bool check_version() {
  char built[16];
  std::snprintf(built, sizeof built, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
  const char *running = Py_GetVersion();
  const size_t n = std::strlen(built);
  if (std::strncmp(running, built, n) == 0 &&
      !(running[n] >= '0' && running[n] <= '9'))
    return true;
  // The running version: leading digits with at most one dot.
  char runver[16] = {0};
  size_t i = 0;
  bool dot = false;
  for (; running[i] && i < 4; ++i) {  // at most four characters
    char c = running[i];
    if (c == '.' && !dot) {
      dot = true;
    } else if (!(c >= '0' && c <= '9')) {
      break;
    }
    runver[i] = c;
  }
  return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                          "compile time version %s of module '%.100s' does not "
                          "match runtime version %s",
                          built, "vivazade", runver) == 0;
}

PyObject *create(PyObject *spec, PyModuleDef *) {
  const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (g_interpreter == -1) {
    g_interpreter = id;
  } else if (g_interpreter != id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded "
                    "into one interpreter per process.");
    return nullptr;
  }
  if (g_created) return Py_NewRef(g_created);
  vz::Ref name(PyObject_GetAttrString(spec, "name"));
  if (!name) return nullptr;
  PyObject *m = PyModule_NewObject(name.get());
  if (m) g_created = Py_NewRef(m);
  return m;
}

void forget_module() {
  g_initialised = nullptr;
  vz::set_module(nullptr);
  Py_CLEAR(g_created);
}

int exec(PyObject *m) {
  if (g_initialised) {
    if (g_initialised == m) return 0;
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'vivazade' has already been imported. Re-initialisation "
                    "is not supported.");
    return -1;
  }
  g_initialised = m;
  vz::set_module(m);
  vz::set_signature_source(vz::body::signature_text);
  if (vz::init_names() && check_version() && check_builtins() &&
      vz::body::run())
    return 0;
  forget_module();
  return -1;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create)},
    {Py_mod_exec, reinterpret_cast<void *>(exec)},
    {0, nullptr},
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "vivazade", nullptr, 0, nullptr, slots, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_vivazade(void) { return PyModuleDef_Init(&moduledef); }
