// The matrix classes' share of the module state: the classes as built, the
// members of MVar checked for rebinding, the interned field names, the
// numpy and scipy objects the folder calls.
#pragma once

#include "matrix/core/fieldset.hpp"
#include "matrix/core/statememo.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/watch.hpp"

namespace vz::matrix {

struct MatrixState : StatePart {
  static constexpr Part kPart = Part::matrix;
  PyObject *numpy = nullptr;   // strong: the numpy module
  PyObject *ndarray = nullptr;  // strong: numpy.ndarray
  PyObject *sparse = nullptr;   // strong: the scipy.sparse module
  PyObject *no_args = nullptr;  // strong: () for calls and object.__new__
  // MVar
  PyTypeObject *mvar = nullptr;  // strong
  PyObject *vararr = nullptr;    // strong, interned "_vararr"
  MemberBinding mvar_getattr, mvar_setattr;
  // MLinExpr and MQuadExpr, with their three fields each
  PyTypeObject *mlinexpr = nullptr, *mquadexpr = nullptr;  // strong
  FieldSet mle_fields{"_learr", "_matmulparts", "_const"};
  FieldSet mqe_fields{"_qearr", "_quadparts", "_ndle"};
  // MConstr, MQConstr, MGenConstr and their array field names
  static constexpr int kConstrFamilies = 3;
  PyTypeObject *mconstr[kConstrFamilies] = {};  // strong
  PyObject *mconstr_field[kConstrFamilies] = {};  // strong, interned
  // The index states of the last object arrays walked (identities only)
  StateMemo states;

  int traverse(visitproc visit, void *arg) override {
    Py_VISIT(numpy);
    Py_VISIT(ndarray);
    Py_VISIT(sparse);
    Py_VISIT(mvar);
    Py_VISIT(mlinexpr);
    Py_VISIT(mquadexpr);
    for (PyTypeObject *t : mconstr) Py_VISIT(t);
    if (int r = mvar_getattr.traverse(visit, arg)) return r;
    return mvar_setattr.traverse(visit, arg);
  }
  void clear() override {
    Py_CLEAR(numpy);
    Py_CLEAR(ndarray);
    Py_CLEAR(sparse);
    Py_CLEAR(no_args);
    Py_CLEAR(mvar);
    Py_CLEAR(vararr);
    mvar_getattr.clear();
    mvar_setattr.clear();
    Py_CLEAR(mlinexpr);
    Py_CLEAR(mquadexpr);
    mle_fields.clear();
    mqe_fields.clear();
    for (PyTypeObject *&t : mconstr) Py_CLEAR(t);
    for (PyObject *&f : mconstr_field) Py_CLEAR(f);
    states.clear();
  }
};

inline MatrixState &state() { return vz::part<MatrixState>(); }

}  // namespace vz::matrix
