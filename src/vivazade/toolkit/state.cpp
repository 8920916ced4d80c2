/*
 * Creates the interned names and runs module functions through a shortcut that respects rebinding.
 * names.def is expanded twice, once to define the pointers and once to fill them.
 * HeldFunction::define must succeed before the direct path can be taken; until then, calls go
 * through the global.
 */
#include "state.hpp"

#include <unordered_map>
#include <vector>

#include "args.hpp"
#include "module.hpp"

namespace vz {

namespace names {
#define VZ_NAME(id, text) PyObject *id = nullptr;
#include "names.def"
#undef VZ_NAME
}  // namespace names

bool init_names() {
#define VZ_NAME(id, text)                                   \
  if (!names::id && !(names::id = PyUnicode_InternFromString(text))) return false;
#include "names.def"
#undef VZ_NAME
  return true;
}

// The cache compares addresses, not text, so a reused buffer would return the string of its
// earlier content. Failures are not cached and are tried again.
PyObject *interned(const char *literal) {
  static std::unordered_map<const char *, PyObject *> cache;  // strong, kept
  auto it = cache.find(literal);
  if (it != cache.end()) return it->second;
  PyObject *s = PyUnicode_InternFromString(literal);
  if (s) cache.emplace(literal, s);
  return s;
}

bool intern_names(std::initializer_list<InternedName> names) {
  for (const InternedName &n : names)
    if (!*n.slot && !(*n.slot = PyUnicode_InternFromString(n.text))) return false;
  return true;
}

PyObject *HeldFunction::key() const {
  if (!key_) key_ = PyUnicode_InternFromString(name_);
  return key_;
}

bool HeldFunction::define(PyMethodDef *def) {
  sign("", def);
  Ref fn = make_function(def);
  if (!fn || !key() || PyObject_SetAttr(module(), key(), fn.get()) < 0) return false;
  if (!held_.arm(PyModule_GetDict(module()), key())) return false;
  // Stored last, once the global is bound and held_ is armed.
  def_ = def;
  return true;
}

Ref HeldFunction::current() const {
  PyObject *m = module();
  if (!m) {
    PyErr_SetString(PyExc_RuntimeError, "module vivazade is not initialised");
    return Ref();
  }
  if (!key()) return Ref();
  PyObject *v = PyDict_GetItemWithError(PyModule_GetDict(m), key_);
  if (!v) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name_);
    return Ref();
  }
  return Ref::borrow(v);
}

int HeldFunction::is_current() const {
  if (held_.armed() && module() && held_.holds()) return 1;
  // The lookup serves to tell a rebound global (0) from a missing one, whose exception it sets.
  return current() ? 0 : -1;
}

Ref HeldFunction::call(std::initializer_list<PyObject *> args) const {
  std::vector<PyObject *> v(args);
  const auto n = static_cast<Py_ssize_t>(v.size());
  const int direct = is_current();
  if (direct < 0) return Ref();
  if (direct) {
    // The flags of def_ are not checked here, so its C function must match FastFn: module,
    // argument array, count, keyword names.
    auto fn = reinterpret_cast<FastFn>(reinterpret_cast<void (*)(void)>(def_->ml_meth));
    return Ref(fn(module(), v.data(), n, nullptr));
  }
  Ref fn = current();
  return fn ? Ref(PyObject_Vectorcall(fn.get(), v.data(), n, nullptr)) : Ref();
}

}  // namespace vz
