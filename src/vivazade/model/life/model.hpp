// Model: one solver model and its element registry.  The class is built in
// model.cpp from the members of the files of model/:
//   life/model.cpp       creation, disposal, printed form, dir()
//   life/registry.cpp    building the registry, lookups, _owns, the update-mode cache
//   life/addview.hpp     the registry fields every add reads, remembered per model
//   life/remove.cpp      remove: marks handles pending removal
//   life/update.cpp      update, over update_lists.* (one list's deletions,
//                        renumbering and compaction)
//   life/lists.cpp       element lists and lookup by name
//   attrs/modelattr.cpp  attribute routing, getAttr, setAttr, prefetchAttr
//   files/files.cpp      read and write
//   files/derived.cpp    derived models and convertToFixed
//   files/feasrelax.cpp  the feasibility relaxation
//   solve/, construct/, reports/: solving and callbacks, construction, the services
//
// Later add methods (construction, general constraints, matrix building)
// reach the registry through the functions below, never through its fields.
#pragma once

#include "solverapi/velrix_c.h"
#include "toolkit/classbuilder.hpp"
#include "toolkit/ref.hpp"

namespace vz::model {

// Builds the registry when it is not built yet (__setup()).
bool setup(PyObject *model);
// The update mode cached for this update cycle (__getupdatemode()).
bool update_mode(PyObject *model, long *out);
// The registry list of element kind `kind` and the model's `_cmodel` (new
// references); RuntimeError while the registry is not built.
bool registry_fields(PyObject *model, int kind, Ref &list, Ref &cmodel);
// What adding a handle of `kind` needs: the update mode of this cycle (0
// for the kinds that do not consult it), the registry list and `_cmodel`.
// `list` and `cmodel` receive new references.
bool append_target(PyObject *model, int kind, long *mode, PyObject **list, PyObject **cmodel);
// Appends `h` to a registry list (a new reference for the list).
bool append_to(PyObject *list, PyObject *h);
// `h`, a handle from elements::bare_handle(K) (a reference given away;
// released on failure), given its fields and appended to its registry list
// by the new-handle rule of append_new; a new reference.  Call setup()
// first.  Made before the add's library call, the handle's allocation (and
// the collector it may start) cannot come between the library's element
// and its handle.
template <int K>
PyObject *place_handle(PyObject *model, PyObject *h);

// The registry's part of an add during which no Python code runs: one test
// that the fields remembered for the model are its own (addview.hpp) gives
// what the general path reads and checks one by one (the registry built,
// the update mode of this cycle, the list, `_cmodel`), and the list gets
// room for the handle before the library is asked, so that placing it
// cannot fail afterwards: a placeholder holds the handle's place at the
// end of the list until commit() or abandon().
struct Slot {
  Ref list;          // the model's registry list of the kind
  Ref cmodel;        // the model's _cmodel
  long state = -1;   // the new handle's first index state
  Py_ssize_t at = 0; // the placeholder's index
};
// 1 with `slot` filled; 0 when the add of kind K must take the general path
// (nothing changed, no error); -1 with MemoryError.  Nothing that may run Python
// code (an allocation of a tracked object, a release, a call) may come
// between this and commit().
template <int K>
int claim(PyObject *model, Slot *slot);
// Puts `h` (filled with slot.cmodel and slot.state) into the place claimed
// in slot.list; the list takes a reference of its own.
void commit(const Slot &slot, PyObject *h);
// Gives the claimed place back (the add failed); the pending exception is
// kept.
void abandon(const Slot &slot);
// Appends `count` new handles of element kind `kind` (vz::elements::Kind)
// with their first index state: variables and linear constraints at their
// list positions while the update mode is 1, everything else not yet added.
// `out`, when not null, receives a new list of the new handles.  Call
// setup() first.
bool append_new(PyObject *model, int kind, Py_ssize_t count, PyObject **out);
// Counts one range slack column for the next update (only while the update
// mode is 1, which is when the library adds one).
bool count_range_slack(PyObject *model);

// The solver model of a live Model; VelrixError(0, "Model has already been
// freed") when disposed.
bool live_ptr(PyObject *model, VRXmodel **out);

}  // namespace vz::model

namespace vz::model::detail {

// Interned field names of the instance dictionary.
struct Fields {
  PyObject *cmodel, *callback, *updatemode, *newranges, *uenv, *env, *livevars, *liveconstrs,
      *delvars, *delconstrs, *Params, *params, *cenv;
  PyObject *lists[5];  // _Model__vars, _Model__constrs, ... by element kind
  PyObject *envlists[2];  // _Model__concurrentenvs, _Model__multiobjenvs
};
const Fields &fields();
bool init_fields();

// A field of the instance dictionary (new reference), null without an error
// when absent; never routed to getAttr.
Ref get(PyObject *model, PyObject *name);
bool put(PyObject *model, PyObject *name, PyObject *value);
// Every write of the registry list of element kind `kind` goes through
// here: what the adds remember of the model (addview.hpp) is forgotten
// first, so that nothing keeps or reads the list it replaces.
bool put_list(PyObject *model, int kind, PyObject *value);
bool put_long(PyObject *model, PyObject *name, long value);
// An integer field; `fallback` when absent.
bool get_long(PyObject *model, PyObject *name, long fallback, long *out);

PyObject *raise_freed();

// Members of each part, added in the order of the class.
void add_registry_members(ClassBuilder &cls);
void add_remove_members(ClassBuilder &cls);
void add_update_members(ClassBuilder &cls);
void add_attr_members(ClassBuilder &cls);
void add_list_members(ClassBuilder &cls);
// optimize and the solver services (solve.cpp, solverenvs.cpp).
void add_solve_members(ClassBuilder &cls);
void add_solver_env_members(ClassBuilder &cls);
// read and write (files.cpp), the derived models (derived.cpp), the
// feasibility relaxation (feasrelax.cpp).
void add_file_members(ClassBuilder &cls);
void add_derived_members(ClassBuilder &cls);
void add_feasrelax_members(ClassBuilder &cls);

// Remembers the members of the built class that fast paths depend on.
void hold_model_members(PyTypeObject *model);

// Calls self.<name>() (new reference).
Ref call_method(PyObject *self, const char *name);

}  // namespace vz::model::detail
