// Shared pieces of the tuple containers: the names of their private fields,
// access to an instance's attribute dictionary, the base classes' own
// methods, and the internal entry points one container uses of another.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::containers {

// Interned field names, created once by init_names().
struct Names {
  PyObject *tl_wild, *tl_scalar, *tl_tuplelen, *tl_index, *tl_contents;
  PyObject *tl_prev, *tl_next, *tl_prevc, *tl_nextc;
  PyObject *td_wild, *td_pos, *td_keys, *td_valuecache;
  PyObject *star;  // the default wildcard "*"
};
bool init_names();
const Names &names();

// The instance's attribute dictionary (a new reference).
Ref instance_dict(PyObject *self);
// A field of that dictionary (borrowed); AttributeError when missing.
PyObject *field(PyObject *dict, PyObject *self, PyObject *name);

// The base types' own methods (borrowed descriptors), called on an instance
// of a derived class so that the derived class's overrides are bypassed.
PyObject *base_method(PyTypeObject *base, const char *name);
Ref call_base(PyTypeObject *base, const char *name, PyObject *self,
              PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames = nullptr);

// Whether reading `d` (a dict or derived object) by key is the base dict's
// own work: neither __getitem__ nor __contains__ redefined.  Then reads
// go to the table directly instead of through the derived class's slots.
bool plain_reads(PyObject *d);
// Remembers the class tupledict as built, whose instances answer
// plain_reads() by two bindings while its namespace is unchanged.
bool arm_plain_reads(PyTypeObject *tupledict);
Ref value_at(PyObject *d, PyObject *key, bool plain);  // d[key]

// TypeError "<fn>() got an unexpected keyword argument '<kw>'" when
// `kwnames` names any keyword; false then.
bool refuse_keywords(const char *fn, PyObject *kwnames);
// TypeError for a method called without its instance.
bool need_self(const char *fn, Py_ssize_t nargs);

// A new tuple of n objects.
Ref tuple_of(PyObject *const *items, Py_ssize_t n);

// warnings.warn(text, DeprecationWarning) through the module's `warnings`.
bool deprecation_warning(const char *text);

// ---- tuplelist -----------------------------------------------------------
// A new tuplelist(data, wild) through the module-level class.
Ref new_tuplelist(PyObject *data, PyObject *wild);

// The members a pattern selects, without building result lists where the
// pattern index already holds them: either a list (the source list itself,
// a cached member list or a new list) or one member.
struct Selection {
  Ref list;    // a list of members, or null when `single` is set
  Ref single;  // the one member, when exactly one is cached for the key
  // For a selection answered from the list itself or from one pattern index
  // entry: a key naming it among the selections of this list (the fixed
  // positions and the looked-up key, or () for the whole list); else null.
  Ref lookup;
  Py_ssize_t size() const { return single ? 1 : (list ? PyList_GET_SIZE(list.get()) : 0); }
  PyObject *at(Py_ssize_t i) const {  // borrowed
    return single ? single.get() : PyList_GET_ITEM(list.get(), i);
  }
};
bool select_members(PyObject *self, PyObject *const *vals, Py_ssize_t n, Selection &out);
// select() as users see it: always a tuplelist.
Ref select_list(PyObject *self, PyObject *const *vals, Py_ssize_t n);

// ---- tupledict -----------------------------------------------------------
// The key list in key order (the cached tuplelist).
Ref keys_internal(PyObject *self);
// Replaces the position map from the sequence `ord`, drops the key list.
bool set_order(PyObject *self, PyObject *ord);
// Drops the key list and the values cached for selections (the field dict
// `dict` of the tupledict `self`).
bool drop_key_list(PyObject *dict);

// Iterators over a tupledict whose work starts at the first next().
enum class IterMode { Items, Values, ViewKeys, ViewValues, ProdDict, ProdSelect, ProdList };
bool init_iterator_type();
// `vals` may be null (no pattern); `d` is the coefficient object of prod;
// `warning` a deprecation text issued at the first next(), or null.
Ref new_iterator(IterMode mode, PyObject *td, PyObject *vals, PyObject *d,
                 const char *warning);

}  // namespace vz::containers
