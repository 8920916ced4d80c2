// The behaviour the five element handle classes share: construction from
// C, index states, attribute routing, dir(), printed forms, and the class
// members each class file puts into its ClassBuilder in its own order.
#pragma once

#include "elements/state.hpp"
#include "toolkit/classbuilder.hpp"

namespace vz::elements {

enum Member {
  kInit, kDir, kCindex, kRepr, kGetattr, kSetattr, kGetAttrM, kSetAttrM, kPrefetchAttrM,
  kSameAs, kNumMembers
};

// The method definition of `member` for handles of `kind`.
PyMethodDef *member_def(int kind, Member member);
// The getters of the properties _typename, _typeenum and index.
PyMethodDef *typename_def(int kind);
PyMethodDef *typeenum_def(int kind);
PyMethodDef *index_def(int kind);

// Var only: __hash__, _safename, __numcols__; Constr only: __numrows__.
PyMethodDef *var_hash_def();
PyMethodDef *var_safename_def();
PyMethodDef *numcols_def();
PyMethodDef *numrows_def();

// Builds the class, binds it as a module global and holds it for `kind`.
bool finish_class(int kind, ClassBuilder &cls);

// The index state (raw field) of a handle; false with an error set.
bool state_of(PyObject *h, int kind, long *out);
// The awaiting-update test of Var and Constr (the count read only for a
// state of 0 or more): 1, 0 or -1 on error.
int awaiting_update(PyObject *h, int kind, long state);

}  // namespace vz::elements
