// The expressions' share of the module state: the LinExpr and QuadExpr
// types as made, the interned names and the module globals looked up by
// them, the shared numbers, the senses of TempConstr.
#pragma once

#include "toolkit/modstate.hpp"
#include "toolkit/watch.hpp"

namespace vz::expr {

enum ExprType { kLinExprType = 0, kQuadExprType, kNumExprTypes };

// Interned names used on hot paths (made once at start-up).
struct Names {
  PyObject *Var, *QuadExpr, *GenExpr, *MVar, *MLinExpr, *MQuadExpr, *TempConstr,
      *_isscalar, *_colno, *_cmodel, *_safename, *x, *add, *addConstant, *_mul,
      *_flatten, *_asprettystring, *item, *sum, *axis, *size, *getLinExpr,
      *getConstant, *_normalize, *_is_compact, *tupledict, *values, *sameAs,
      *_lhs, *_sense, *_rhs, *Constr, *_constrs, *_coeffs, *getAttr;
};

struct ExprState : StatePart {
  static constexpr Part kPart = Part::expr;
  PyTypeObject *types[kNumExprTypes] = {};  // strong: LinExpr, QuadExpr as made
  Names names{};                            // strong, interned
  bool names_ready = false;
  // The numbers the operators share (strong).
  struct Numbers {
    PyObject *one_float, *minus_one_float, *minus_one_int, *zero_int, *one_int, *two_int;
  } numbers{};
  // TempConstr: the three senses (interned) and the empty tuple its
  // instances are made with (strong).
  struct Senses {
    PyObject *le, *ge, *eq;
  } senses{};
  PyObject *no_args = nullptr;
  PyObject *iterable = nullptr;  // strong: collections.abc.Iterable
  // One binding per key of lookup(), armed at the key's first lookup.
  static constexpr int kSlots = 16;
  struct Slot {
    PyObject *key = nullptr;  // borrowed: interned and kept by the binding
    Binding held;
  } slots[kSlots];

  int traverse(visitproc visit, void *arg) override {
    for (PyTypeObject *t : types) Py_VISIT(t);
    Py_VISIT(iterable);
    for (const Slot &s : slots)
      if (int r = s.held.traverse(visit, arg)) return r;
    return 0;
  }
  void clear() override {
    for (PyTypeObject *&t : types) Py_CLEAR(t);
    Py_CLEAR(iterable);
    Py_CLEAR(no_args);
    for (Slot &s : slots) {
      s.held.clear();
      s.key = nullptr;
    }
    clear_name_table(names);
    clear_name_table(numbers);
    clear_name_table(senses);
    names_ready = false;
  }
};

inline ExprState &state() { return vz::part<ExprState>(); }
inline const Names &names() { return state().names; }
// The shared numbers (borrowed), valid once init_names() ran.
inline const ExprState::Numbers &numbers() { return state().numbers; }

}  // namespace vz::expr
