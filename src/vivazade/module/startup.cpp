// Module start-up: the import entry point, the host checks, and the body.
#include <cstdio>
#include <cstring>

#include "module/body.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace {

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

// Why another interpreter than the main one is refused, shown as a note of
// the ImportError.  The solver calls the log and callback entry points from
// any thread, and they take the lock with PyGILState_Ensure, which always
// enters the main interpreter: in another one, the first log line of a
// solve would run the module's code in an interpreter without the module.
constexpr const char *kMainInterpreterOnly =
    "vivazade runs in the main interpreter only: the solver's log and callback entry "
    "points enter the main interpreter, and the expression, element and matrix types "
    "are kept for the whole process";

PyObject *refuse_interpreter() {
  vz::Ref error(PyObject_CallFunction(PyExc_ImportError, "s",
                                      "Interpreter change detected - this module can only be "
                                      "loaded into one interpreter per process."));
  if (!error) return nullptr;
  vz::Ref note(PyUnicode_FromString(kMainInterpreterOnly));
  vz::Ref added(note ? PyObject_CallMethod(error.get(), "add_note", "O", note.get()) : nullptr);
  if (!added) PyErr_Clear();  // the error stands without its note
  PyErr_SetObject(PyExc_ImportError, error.get());
  return nullptr;
}

// A repeated creation in the same interpreter hands back the module object
// made the first time, with its state.
PyObject *create(PyObject *spec, PyModuleDef *) {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return refuse_interpreter();
  if (PyObject *made = vz::module_of_interpreter()) return Py_NewRef(made);
  vz::Ref name(PyObject_GetAttrString(spec, "name"));
  if (!name) return nullptr;
  vz::Ref m(PyModule_NewObject(name.get()));
  if (!m || !vz::attach_state(m.get())) return nullptr;
  // The state keeps its module for the process, so that a repeated creation
  // finds it and the solver's entry points can always reach it.
  return Py_NewRef(m.release());
}

int exec(PyObject *m) {
  PyObject *mine = vz::module_of_interpreter();
  if (mine != m) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'vivazade' has already been imported. Re-initialisation "
                    "is not supported.");
    return -1;
  }
  vz::ModuleState *state = vz::state_of(m);
  if (state->started) return 0;
  state->started = true;
  vz::set_signature_source(vz::body::signature_text);
  if (vz::init_names() && check_version() && check_builtins() && vz::body::run()) return 0;
  // A failed start-up leaves no module behind: the next import starts afresh.
  vz::detach_state(m);
  Py_DECREF(m);  // the reference create kept for the state
  return -1;
}

int traverse(PyObject *m, visitproc visit, void *arg) { return vz::traverse_state(m, visit, arg); }
int clear(PyObject *m) {
  vz::clear_state(m);
  return 0;
}
void free_module(void *m) { vz::detach_state(static_cast<PyObject *>(m)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create)},
    {Py_mod_exec, reinterpret_cast<void *>(exec)},
#ifdef Py_mod_multiple_interpreters
    // Interpreters sharing the main one's lock may ask (create refuses all
    // but the main one); one with a lock of its own is refused by the
    // interpreter itself.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
#endif
    {0, nullptr},
};

// No state block of the interpreter's (m_size 0): the state is start-up's
// own allocation, found from the module object (toolkit/modstate.hpp).
PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "vivazade", nullptr, 0, nullptr, slots, traverse, clear,
    free_module,
};

}  // namespace

PyMODINIT_FUNC PyInit_vivazade(void) { return PyModuleDef_Init(&moduledef); }
