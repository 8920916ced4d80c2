// "Is this global, method or class still the one defined at start-up?"
//
// Module code takes a direct C++ path only while the name a user could
// rebind (a module global, a member of one of the module's classes) still
// holds the object made at start-up; otherwise it goes through whatever the
// name holds now.  One facility answers that question everywhere:
//
//   vz::Binding held;                       // a static
//   held.arm(PyModule_GetDict(m), name);    // at start-up, after the definition
//   if (held.holds()) { direct C++ path } else { look the name up, call it }
//
// Where CPython offers dictionary watchers (3.12 on), every watched
// dictionary has a change count that a watcher moves on every change of it,
// and holds() looks the name up again only when the count moved: normally
// one comparison of two integers.  On 3.11 holds() is one dictionary lookup.
//
// The same change counts let a cache of anything derived from a dictionary's
// contents know when to refill (`Cached`, below): valid while the count is
// unchanged on 3.12 on, never valid (so always refilled) on 3.11.
//
// Only a class's own namespace is watched: the module's classes derive from
// `object` alone, whose namespace cannot change, and callers test the exact
// class of an instance before they trust a member of its class.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace vz {

namespace watch {

// Where the watchers exist (3.12 on) and could be registered.
bool active();

// The change count of `dict` (watched from this call on); moves on every
// change of the dictionary.  Null where nothing is watched (3.11, or no
// watcher could be registered): a caller then treats every cache as stale.
// The dictionary is kept alive for the process.
const uint64_t *count_of(PyObject *dict);

// The contents version of a dictionary of any dict class, watched from the
// first call on for as long as it lives (it is not kept alive): a number
// that moves on every change of the dictionary and is never handed out for
// another dictionary, so a cache kept with the dictionary and stamped with
// it is current while the two are equal.  0 where nothing is watched (3.11,
// or no watcher could be registered): a caller then keeps no such cache.
uint64_t version_of(PyObject *dict);

// Watches `dict`, a dictionary that may go away (an instance's attribute
// dictionary), in place of the one followed before; null stops following.
// The returned count moves on every change of the followed dictionary, on
// its end and on each call of follow.  Null where nothing is watched.
const uint64_t *follow(PyObject *dict);

// Whether a change of an instance's attribute, made by attribute
// assignment after its dictionary was made, reaches the dictionary's
// watchers.  Asked of the running interpreter once (some releases store
// such attributes beside the dictionary without telling its watchers);
// where it does not, an instance's dictionary must not be followed.
bool instance_dicts_watched();

// The namespace of a class: its own dictionary (a new reference).
PyObject *type_dict(PyTypeObject *type);

// The member `name` of `type` found along its method resolution order, as
// the interpreter's attribute lookup finds it, without calling anything
// (borrowed; null, with no error, when absent).
PyObject *type_lookup(PyTypeObject *type, PyObject *name);

}  // namespace watch

class Binding {
 public:
  Binding() = default;
  Binding(const Binding &) = delete;
  Binding &operator=(const Binding &) = delete;

  // Remembers what `dict` maps `key` to now (possibly nothing) as the
  // original.  `dict` and `key` are kept for the process.  False with an
  // exception on failure.
  bool arm(PyObject *dict, PyObject *key);
  // Arms the name in a class's own namespace.
  bool arm_member(PyTypeObject *type, PyObject *key);
  bool armed() const { return dict_ != nullptr; }

  // True while the dictionary still maps the key to the original object.
  bool holds() const {
    if (count_ && *count_ == seen_) return held_;
    return recheck();
  }
  // What the name holds now (borrowed; null with no error when unbound).
  PyObject *now() const;
  PyObject *original() const { return original_; }

  // The collector's protocol for a binding kept in the module state: visits
  // and releases the dictionary, the key and the original; a cleared
  // binding is unarmed and holds nothing.
  int traverse(visitproc visit, void *arg) const {
    Py_VISIT(dict_);
    Py_VISIT(key_);
    Py_VISIT(original_);
    return 0;
  }
  void clear() {
    Py_CLEAR(dict_);
    Py_CLEAR(key_);
    Py_CLEAR(original_);
    count_ = nullptr;
    held_ = false;
  }

 private:
  bool recheck() const;
  PyObject *dict_ = nullptr;
  PyObject *key_ = nullptr;
  PyObject *original_ = nullptr;  // strong
  const uint64_t *count_ = nullptr;
  mutable uint64_t seen_ = 0;
  mutable bool held_ = false;
};

// A member of one of the module's classes, asked of any class: the module's
// class itself answers through its binding; a subclass by a lookup along
// its method resolution order.
class MemberBinding {
 public:
  bool arm(PyTypeObject *type, PyObject *name) {
    type_ = type;
    name_ = name;
    return binding_.arm_member(type, name);
  }
  // True when `type`'s member of the name is the one armed.
  bool holds(PyTypeObject *type) const {
    if (type == type_) return binding_.holds();
    return type_ && watch::type_lookup(type, name_) == binding_.original();
  }
  PyObject *original() const { return binding_.original(); }
  int traverse(visitproc visit, void *arg) const { return binding_.traverse(visit, arg); }
  void clear() {
    binding_.clear();
    type_ = nullptr;
    name_ = nullptr;
  }

 private:
  Binding binding_;
  PyTypeObject *type_ = nullptr;  // borrowed: the module keeps its classes
  PyObject *name_ = nullptr;      // borrowed: interned and kept by the binding
};

// A value derived from one dictionary's contents, refilled when the
// dictionary changed since it was made (always, where nothing is watched).
class Cached {
 public:
  void watch(PyObject *dict) { count_ = watch::count_of(dict); }
  bool fresh() const { return valid_ && count_ && *count_ == seen_; }
  void filled() {
    valid_ = count_ != nullptr;
    if (count_) seen_ = *count_;
  }
  void drop() { valid_ = false; }

 private:
  const uint64_t *count_ = nullptr;
  uint64_t seen_ = 0;
  bool valid_ = false;
};

}  // namespace vz
