// What the construction methods of Model share: temporary arrays, the
// one-character conversion of types and senses, the ownership test, new
// handles, and the members each construction file adds to the class.
//
//   addvar.cpp      addVar
//   addvars.cpp     addVars
//   indexset.cpp    the nested class __listify and __indexname
//   rowbuilder.cpp  __addConstr, the one row builder
//   addconstr.cpp   addConstr, addQConstr, addRange
//   addlconstr.cpp  addLConstr
//   addconstrs.cpp  addConstrs
//   genexpr_key.cpp __genexpr_key, the key function of addConstrs
//   addsos.cpp      addSOS
//   coeffs.cpp      getCoeff, chgCoeff
//   terms.cpp       getCol, getRow, getSOS, getQCRow
#pragma once

#include "elements/attrutil.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/classbuilder.hpp"
#include "toolkit/ref.hpp"

namespace vz::model::construct {

// An array of n entries owned by the call, released on every exit.
template <class T>
class Buf {
 public:
  Buf() = default;
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;
  ~Buf() { PyMem_Free(p_); }
  // False with MemoryError; n == 0 gives a valid (empty) array.
  bool alloc(Py_ssize_t n) {
    PyMem_Free(p_);
    p_ = static_cast<T *>(PyMem_Malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
    if (!p_) PyErr_NoMemory();
    return p_ != nullptr;
  }
  void reset() {
    PyMem_Free(p_);
    p_ = nullptr;
  }
  T *get() const { return p_; }
  T &operator[](Py_ssize_t i) const { return p_[i]; }

 private:
  T *p_ = nullptr;
};

using attr::one_char;  // one character of a text or bytes (elements/attrutil)
// one_char of o[0] (Python indexing).
bool first_char(PyObject *seq, char *out);

// The interpreter's float() (texts accepted), for the tests that use it.
bool py_float(PyObject *o, double *out);
// _isscalar without the call: float(o) succeeds (1) or fails with an
// ordinary error, cleared (0); -1 with any other error set.
int is_scalar(PyObject *o);

// The model's capsule (borrowed reference held by `holder`) and pointer.
struct Live {
  Ref cmodel;
  VRXmodel *m = nullptr;
};
bool live(PyObject *model, Live &out);
// The solver model of a model capsule, refused (with the error live()
// raises) when the model was freed or is solving in another thread.
bool usable_ptr(PyObject *cmodel, VRXmodel **out);

// The solver position of a variable term of a row: `__cindex__()` read
// directly for the exact handle classes; "Variable not in model" when the
// handle is another model's (cmodel compared) or the position negative.
bool var_position(PyObject *cmodel, PyObject *var, int *out);

// A new handle of element kind K, appended to its registry list by the
// new-handle rule (new reference).  `h`, made by elements::bare_handle(K)
// before the add's library call (a reference given away), is placed while
// the module's class of that kind is still the one built at start-up, else
// dropped for a handle of the module's class.
template <int K>
PyObject *append_made(PyObject *model, PyObject *h);
// The module's handle class of `kind` is the one built at start-up.
bool direct_class(int kind);

// What the row builder handed to the library's range-row call, if it made one.
struct RangeSent {
  bool made = false;
  double lower = 0.0, upper = 0.0;
};

// The row builder as C++: the body of Model.__addConstr.  `sent`, when not
// null, receives the bounds of a range row.
PyObject *add_row(PyObject *self, PyObject *expr, PyObject *sense, PyObject *lower,
                  PyObject *upper, PyObject *name, RangeSent *sent = nullptr);
// The linear row lhs - rhs (sense) 0 with both sides read where they are (a
// LinExpr of exactly that type, a Var, an int or float), no difference
// built; NotImplemented (new reference) when a side is of another kind.
PyObject *add_sides_row(PyObject *self, PyObject *lhs, PyObject *rhs, PyObject *sense,
                        PyObject *name);
// addRange as C++ (the range slack counted after the row was added).
PyObject *add_range(PyObject *self, PyObject *expr, PyObject *lower, PyObject *upper,
                    PyObject *name);
// Model.addConstr(item, name=name) as the dispatch itself.
PyObject *add_constr(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs,
                     PyObject *name);
// Model.__indexname(name, key).
PyObject *index_name(PyObject *name, PyObject *key);

// Packs a list of `num` names into one NUL-separated store and a table of
// pointers into it; `ptrs` stays empty when every name is empty.  ASCII
// texts only (OverflowError otherwise), or with `utf8` every text as its
// UTF-8 bytes (an embedded NUL refused with ValueError).
bool pack_names(PyObject *names, Py_ssize_t num, Buf<char> &store, Buf<char *> &ptrs, bool utf8);

// "Variable not in model" / "Constraint not in model".
PyObject *raise_var_not_in_model();
PyObject *raise_constr_not_in_model();

// Model.__genexpr_key, added with addConstrs.
extern PyMethodDef genexpr_key_def;

// Members, in the order of the class.
void add_var_members(ClassBuilder &cls);
bool add_indexset_members(ClassBuilder &cls);
void add_vars_members(ClassBuilder &cls);
void add_row_members(ClassBuilder &cls);
void add_constr_members(ClassBuilder &cls);
void add_lconstr_members(ClassBuilder &cls);
void add_constrs_members(ClassBuilder &cls);
void add_sos_members(ClassBuilder &cls);
void add_coeff_members(ClassBuilder &cls);
void add_terms_members(ClassBuilder &cls);

}  // namespace vz::model::construct
