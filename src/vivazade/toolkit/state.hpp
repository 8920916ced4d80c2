// Module state: interned names, and the module's own functions held as they
// were made at start-up.
//
// Interned names (toolkit/names.def) are made once, before the body runs, so
// hot paths read attributes and globals without making a string per call:
//
//   PyObject_GetAttr(env, vz::names::_cenv)
//
// A module function that module code calls "through the global name" is
// defined with a HeldFunction.  While the global still holds the function
// object made at start-up, callers take the direct path (the C code, with no
// lookup by string and no Python call); once a user rebinds the global, the
// replacement is called instead, looked up at call time as before:
//
//   vz::HeldFunction stringtobytes_fn{"_stringtobytes"};   // a member of a state part
//   ... define: stringtobytes_fn.define(&stringtobytes_def)
//   ... call:   Ref r = stringtobytes_fn.call({text});
//   ... or:     if (stringtobytes_fn.is_current()) { fast C path } else { r = call(...) }
#pragma once

#include "ref.hpp"
#include "watch.hpp"

#include <initializer_list>

namespace vz {

namespace names {
#define VZ_NAME(id, text) extern PyObject *id;
#include "names.def"
#undef VZ_NAME
}  // namespace names

// Makes the interned names (once per process; later calls do nothing).
bool init_names();

// The interned string of a text with static storage (a string literal),
// made on its first use and kept for the process; looked up by the
// literal's address.  Borrowed; null with MemoryError on failure.  For names
// not worth a line in names.def.
PyObject *interned(const char *literal);

// The attribute `name` of `o` (new reference), or null with the exception
// set.  `name` has static storage (a literal or an entry of a static table):
// its interned string is made once, as for interned().
inline Ref attr_of(PyObject *o, const char *name) {
  PyObject *key = interned(name);
  return Ref(key ? PyObject_GetAttr(o, key) : nullptr);
}

// A name a state part interns at start-up, and the slot that keeps it.
struct InternedName {
  PyObject **slot;
  const char *text;
};
// Interns every text into its slot.  A retry after a failed start-up makes
// only what is still missing and keeps what an earlier try made.
bool intern_names(std::initializer_list<InternedName> names);

class HeldFunction {
 public:
  explicit HeldFunction(const char *name) : name_(name) {}
  HeldFunction(const HeldFunction &) = delete;
  HeldFunction &operator=(const HeldFunction &) = delete;

  // Makes the module function of `def`, binds it as the module global of its
  // name and holds it as the original.
  bool define(PyMethodDef *def);

  // The module global now (new reference); NameError when unbound.
  Ref current() const;
  // 1 when the global is the held original, 0 when it was rebound, -1 with
  // an exception when it is unbound or the module is gone.
  int is_current() const;
  // Calls the function: the C code directly while the global is the
  // original, else whatever the global holds now.
  Ref call(std::initializer_list<PyObject *> args) const;

  const char *name() const { return name_; }
  PyObject *original() const { return held_.original(); }

  // The collector's protocol, for a function held in the module state.
  int traverse(visitproc visit, void *arg) const {
    Py_VISIT(key_);
    return held_.traverse(visit, arg);
  }
  void clear() {
    Py_CLEAR(key_);
    held_.clear();
    def_ = nullptr;
  }

 private:
  PyObject *key() const;
  const char *name_;
  Binding held_;  // the global of the name, held as defined
  PyMethodDef *def_ = nullptr;
  mutable PyObject *key_ = nullptr;  // interned name, strong
};

}  // namespace vz
