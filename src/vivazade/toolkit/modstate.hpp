// The module's state: what one module object (one per interpreter) owns.
//
// Every Python object the module keeps beyond a call -- its classes and
// native types, the functions and members it checks for rebinding, cached
// standard modules, per-call caches that hold references -- lives in the
// state of the module object that made it, never in a process-wide global.
// Plain C data (counters, function pointers, identities compared but never
// dereferenced) may stay process-wide; what still is process-wide, and why,
// is listed in docs/ARCHITECTURE.md, "Module state".
//
// Each source folder keeps its share in a part of its own, declared in the
// folder and registered here by its Part number:
//
//   struct ContainersState : vz::StatePart {
//     static constexpr vz::Part kPart = vz::Part::containers;
//     PyObject *tupledict = nullptr;  // strong
//     int traverse(visitproc visit, void *arg) override { Py_VISIT(tupledict); return 0; }
//     void clear() override { Py_CLEAR(tupledict); }
//   };
//   VZ_STATE_PART(ContainersState)                 // in one .cpp of the folder
//   ... ContainersState &s = vz::part<ContainersState>();   // the running interpreter's
//
// Reaching the state: vz::state() (the running interpreter's module: one
// load while the process has one module object), vz::state_of(module) where a
// module function has its module in hand; vz::find_part<T>() where
// the module may be gone (a deallocation at teardown).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <type_traits>

namespace vz {

// One per source folder that keeps Python objects.  A folder that moves its
// globals into the state adds its line here.
enum class Part : int {
  toolkit, module, elements, expr, containers, model, addview, genconstr, matrix, kCount
};
constexpr int kParts = static_cast<int>(Part::kCount);

// A folder's share of the state.  Made at start-up, before the body runs;
// destroyed with the module.  traverse and clear follow the collector's
// protocol for the references the part holds.
struct StatePart {
  virtual ~StatePart() = default;
  virtual int traverse(visitproc visit, void *arg) = 0;
  virtual void clear() = 0;
};

struct ModuleState {
  PyObject *module = nullptr;               // borrowed: the state goes with it
  PyInterpreterState *interp = nullptr;     // where the module was made
  bool started = false;                     // start-up ran (or is running) for it
  StatePart *parts[kParts] = {};
};

namespace state_cache {
// Plain C data, read and written with the lock held.
// The one state of the process while exactly one module object lives (the
// module loads in one interpreter: module code runs in no other), else null.
extern ModuleState *sole;
extern StatePart *sole_parts[kParts];  // its parts, one load away
extern PyObject *sole_module;          // its module (borrowed)
struct LastAsked {
  PyInterpreterState *interp;
  ModuleState *state;
};
extern LastAsked last_asked;
ModuleState *find_state(PyInterpreterState *interp);
// Part i of the running interpreter's state when the process has no sole
// state (null where the interpreter has none): out of line, so the one-load
// path of part<T>() stays a leaf.
[[gnu::cold]] StatePart *part_of_interpreter(int i);
}  // namespace state_cache

// The state of the module in the running interpreter; null before start-up
// made it (or in an interpreter that has none).  The lock must be held.
// One load while a single module object lives; else one comparison of the
// running interpreter with the last one asked.
inline ModuleState *state() {
  if (ModuleState *s = state_cache::sole) [[likely]]
    return s;
  PyInterpreterState *interp = PyInterpreterState_Get();
  if (interp == state_cache::last_asked.interp) return state_cache::last_asked.state;
  return state_cache::find_state(interp);
}
// The state of a module object of ours (null for another object).
ModuleState *state_of(PyObject *module);

// The part of the running interpreter's state of class T.  Start-up makes
// every registered part before the body runs, so module code may rely on it.
template <class T>
T *find_part();
template <class T>
T &part() {
  return *find_part<T>();
}
// The same, or null where the running interpreter has no state: for code an
// object may run after its module is gone (a deallocation at teardown).
template <class T>
T *find_part() {
  constexpr int i = static_cast<int>(T::kPart);
  if (StatePart *p = state_cache::sole_parts[i]) [[likely]]
    return static_cast<T *>(p);
  return static_cast<T *>(state_cache::part_of_interpreter(i));
}

// Releases every reference of a table of names: a struct of nothing but
// PyObject * members.  (Strings are not tracked by the collector, so such a
// table needs no visit in traverse.)
template <class T>
void clear_name_table(T &table) {
  static_assert(std::is_standard_layout_v<T> && sizeof(T) % sizeof(PyObject *) == 0);
  auto **slot = reinterpret_cast<PyObject **>(&table);
  for (size_t i = 0; i < sizeof(T) / sizeof(PyObject *); ++i) Py_CLEAR(slot[i]);
}

// Registration of a part's maker (static initialisation of the folder's
// file); start-up calls every maker registered.
using PartMaker = StatePart *(*)();
bool register_part(Part p, PartMaker make);

// Start-up and teardown (module/startup.cpp).
// Makes the state of a new module object made in the running interpreter
// and its parts; false with MemoryError.
bool attach_state(PyObject *module);
// The module object already made in the running interpreter (borrowed;
// null when none).
PyObject *module_of_interpreter();
// Destroys the state of `module` (its parts' references released).
void detach_state(PyObject *module);
// The collector's functions over every part.
int traverse_state(PyObject *module, visitproc visit, void *arg);
void clear_state(PyObject *module);

}  // namespace vz

#define VZ_STATE_PART(T)                                                          \
  namespace {                                                                     \
  [[maybe_unused]] const bool T##_registered = ::vz::register_part(               \
      T::kPart, []() -> ::vz::StatePart * { return new (std::nothrow) T(); });    \
  }
