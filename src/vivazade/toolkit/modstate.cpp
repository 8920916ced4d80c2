#include "modstate.hpp"

#include <new>
#include <vector>

namespace vz {

namespace {

// The states of the module objects alive, one per interpreter that made
// one: plain C data, read and changed with the lock held.  The state is
// kept here rather than in the module's own state block because the
// interpreter resets that block when a repeated creation hands back the
// module object made before (see module/startup.cpp).
std::vector<ModuleState *> &states() {
  static auto *v = new std::vector<ModuleState *>();
  return *v;
}

PartMaker *makers() {
  static PartMaker table[kParts] = {};
  return table;
}


ModuleState *find_module(PyObject *module) {
  for (ModuleState *s : states())
    if (s->module == module) return s;
  return nullptr;
}

// After a change of the registry: the caches start afresh.
void registry_changed() {
  state_cache::sole = states().size() == 1 ? states().front() : nullptr;
  for (int i = 0; i < kParts; ++i)
    state_cache::sole_parts[i] = state_cache::sole ? state_cache::sole->parts[i] : nullptr;
  state_cache::sole_module = state_cache::sole ? state_cache::sole->module : nullptr;
  state_cache::last_asked = {nullptr, nullptr};
}

void destroy(ModuleState *s) {
  for (StatePart *&p : s->parts) {
    if (p) p->clear();
    delete p;
    p = nullptr;
  }
  delete s;
}

}  // namespace

namespace state_cache {
ModuleState *sole = nullptr;
StatePart *sole_parts[kParts] = {};
PyObject *sole_module = nullptr;
LastAsked last_asked = {nullptr, nullptr};

ModuleState *find_state(PyInterpreterState *interp) {
  for (ModuleState *s : states()) {
    if (s->interp == interp) {
      last_asked = {interp, s};
      return s;
    }
  }
  return nullptr;
}

StatePart *part_of_interpreter(int i) {
  ModuleState *s = state();
  return s ? s->parts[i] : nullptr;
}
}  // namespace state_cache

ModuleState *state_of(PyObject *module) { return find_module(module); }

bool register_part(Part p, PartMaker make) {
  makers()[static_cast<int>(p)] = make;
  return true;
}

bool attach_state(PyObject *module) {
  auto *s = new (std::nothrow) ModuleState();
  if (!s) {
    PyErr_NoMemory();
    return false;
  }
  s->module = module;
  s->interp = PyInterpreterState_Get();
  for (int i = 0; i < kParts; ++i) {
    if (!makers()[i]) continue;
    if (!(s->parts[i] = makers()[i]())) {
      destroy(s);
      PyErr_NoMemory();
      return false;
    }
  }
  try {
    states().push_back(s);
  } catch (const std::bad_alloc &) {
    destroy(s);
    PyErr_NoMemory();
    return false;
  }
  registry_changed();
  return true;
}

PyObject *module_of_interpreter() {
  ModuleState *s = state();
  return s ? s->module : nullptr;
}

void detach_state(PyObject *module) {
  auto &v = states();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->module != module) continue;
    ModuleState *s = *it;
    v.erase(it);
    registry_changed();
    destroy(s);
    return;
  }
}

int traverse_state(PyObject *module, visitproc visit, void *arg) {
  ModuleState *s = find_module(module);
  if (!s) return 0;
  for (StatePart *p : s->parts)
    if (p)
      if (int r = p->traverse(visit, arg)) return r;
  return 0;
}

void clear_state(PyObject *module) {
  if (ModuleState *s = find_module(module))
    for (StatePart *p : s->parts)
      if (p) p->clear();
}

}  // namespace vz
