// What the element handles and the attribute primitives share: the five
// handle kinds, the names they look up (interned once), the handle classes
// as built at start-up, and the module's own functions as first defined.
//
// Module globals keep their "looked up at call time" meaning: a hot path
// compares the current global with the one held here and calls the C++ code
// directly only when they are the same object.
#pragma once

#include <cstdint>

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz::elements {

enum Kind { kVar = 0, kConstr, kSOS, kQConstr, kGenConstr, kNumKinds };

struct KindInfo {
  const char *name;   // class name and _typename
  const char *field;  // index field
  int typeenum;       // object type code
};
const KindInfo &kind_info(int kind);

// Interned names, valid once init_names() ran (start-up does it first).
struct Names {
  PyObject *cmodel, *cenv, *cindex, *typename_, *typeenum;
  PyObject *index[kNumKinds];
  PyObject *getAttr, *setAttr, *prefetchAttr, *numcols, *numrows;
  PyObject *INFINITY_, *UNDEFINED, *VRX, *Model, *owns;
  PyObject *stringtobytes, *getattrinfo, *getattr, *setattr, *prefetchattr, *isscalar,
      *geterrormsg, *attrlist, *gettypedattrlist, *settypedattrlist;
  PyObject *MVar, *MConstr, *MQConstr, *MGenConstr, *item;
};
const Names &names();
bool init_names();

// The handle classes as built at start-up (borrowed; null before their row).
PyTypeObject *handle_type(int kind);
void set_handle_type(int kind, PyObject *cls);
// The kind of `obj` when its class is exactly one of the five, else -1.
int exact_kind(PyObject *obj);

// The current module global `name` (borrowed, null when unbound, no error).
PyObject *global_now(PyObject *name);
// Holds `fn` as the original of the module function `name`.
void hold_original(PyObject *name, PyObject *fn);
// True when module global `name` is still the function held for it.
bool is_original(PyObject *name);

// A new handle of `kind` holding `cmodel` and the index state `index`,
// made without Python-level calls (the fields set as __init__ sets them).
PyObject *new_handle(int kind, PyObject *cmodel, PyObject *index);
PyObject *new_handle(int kind, PyObject *cmodel, long index);

// new_handle in two steps, for an add that must read the model's registry
// only after the collector had its chance to run.  bare_handle makes the
// object (of the class built at start-up) without its fields: allocating
// may start the collector, and finalizers run any code.  fill_handle then
// gives it its two fields by plain attribute storage.  While
// quiet_fill(kind, h) holds (`h` of the class built at start-up, which
// defines nothing of either field name), that storage runs no Python code
// and fails only when memory runs out.
PyObject *bare_handle(int kind);
bool quiet_fill(int kind, PyObject *h);
// The class built at start-up for `kind` defines nothing of its two field
// names (so a field is read and written in the instance alone).
bool plain_fields(int kind);
bool fill_handle(int kind, PyObject *h, PyObject *cmodel, PyObject *index);
bool fill_handle(int kind, PyObject *h, PyObject *cmodel, long index);

// The collector and the handles.  A handle of the class built at start-up
// holding only the model's capsule and an int can close no reference cycle,
// so the handles the model makes are left out of the collector's lists (a
// model's millions of handles are then not walked by every older
// collection).  A handle goes back in once it may lead back to itself: a
// field that may hold other objects is stored through its class
// (store_field), its instance dictionary is asked for (the class's
// __dict__), or the registry lets go of it while something else holds it
// (let_go: a field stored past the class, with object.__setattr__, shows
// nowhere else).
//
// Tracks `h` again when it is a collected type left out of the lists.
void rejoin_collector(PyObject *h);
// The registry drops its reference to `obj` (any object): a handle still
// held elsewhere goes back under the collector.  Runs no Python code.
void let_go(PyObject *obj);

// Stores `value` under an underscore name directly in the instance
// dictionary, no class member consulted.
bool store_field(PyObject *obj, PyObject *name, PyObject *value);
// Reads an instance field without routing a miss to __getattr__: a new
// reference, or null with no error set when absent.
PyObject *read_field(PyObject *obj, PyObject *name);

// The count of handle field writes: it grows at every write of a handle's
// field that the module makes or routes (fill_handle, store_field, the
// update's index writes) and whenever a handle's instance dictionary is
// handed out, through which any field may change later.  Two equal counts
// mean no handle's fields changed in between, short of a store that passes
// the handle's own __setattr__ (object.__setattr__ on a field).
std::uint64_t field_writes();
void fields_written();

// The solver model behind obj._cmodel (null for None or a dead capsule).
bool model_of(PyObject *obj, VRXmodel **out);

}  // namespace vz::elements

namespace vz::elements {
// Defines `def` as a module function and holds it as that name's original.
bool define_held(PyMethodDef *def);
}  // namespace vz::elements
