// MVar, the matrix variable: an n-dimensional array of Var handles.  Its
// instance dictionary holds `_vararr` (an object array of its own) and
// `_cmodel` (the first element's model capsule, read once; None when empty).
// mvar.cpp builds the class; index.cpp, attr.cpp and
// docs.cpp give its indexing, attribute and help members.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The class as built at start-up (borrowed; null before its row).
PyTypeObject *mvar_type();

// The two fields, read from the instance alone (never routed to getAttr):
// AttributeError when the instance lacks one of them.
struct Fields {
  Ref vararr, cmodel;
};
bool fields_of(PyObject *self, Fields &out);
Ref vararr_of(PyObject *self);
// MVar.fromlist(varlist): a new MVar over the variables of a list (or any
// sequence numpy makes an object array of).
Ref mvar_fromlist(PyObject *varlist);

// 1 when `obj` is a Var (the module's class, looked up now), 0 when not,
// -1 on error.
int is_var(PyObject *obj);

// A new MVar over `arr` as the constructor `MVar(arr)` makes it.  With
// `fresh` (an object ndarray nothing else holds) the array itself becomes
// `_vararr`, saving the constructor's copy.
PyObject *construct(PyObject *arr, bool fresh);

// The index states (raw `_colno` fields) of the elements of `arr` in C
// order, into `out` (room for every element).  With `own` given, each
// element's `_cmodel` is compared with it by identity, and *foreign is set
// when one differs.  Exact Var handles of the class as built are read by
// plain attribute storage, which runs no code; any other element by
// ordinary attribute access.
bool read_states(PyObject *arr, PyObject *own, int *out, bool *foreign);
// The number of elements of an array (its `size`).
bool size_of(PyObject *arr, Py_ssize_t *n);

// Member definitions of the other files, in the class body's order.
PyMethodDef *getitem_def();
PyMethodDef *transpose_def();
PyMethodDef *T_def();
PyMethodDef *reshape_def();
PyMethodDef *squeeze_def();
PyMethodDef *diagonal_def();
PyMethodDef *indexed_data_def();
PyMethodDef *getAttr_def();
PyMethodDef *setAttr_def();
PyMethodDef *prefetchAttr_def();
// getAttr/setAttr of an exact MVar whose class members are still the ones
// built (attribute syntax calls them without a method lookup).
PyObject *get_attr(PyObject *self, PyObject *attrname);
bool set_attr(PyObject *self, PyObject *attrname, PyObject *value);

// Every element's `_cmodel` is the matrix variable's own and its model
// is live: 1, 0 (foreign elements or a freed model), -1 on error.
int elements_own_live(const Fields &f);

namespace docs {
extern const char mvar[], copy[], tolist[], fromlist[], fromvar[], item[], transpose[], T[],
    reshape[], diagonal[], shape[], ndim[], size[];
}

}  // namespace vz::matrix
