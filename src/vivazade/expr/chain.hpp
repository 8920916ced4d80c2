// The term chain LinExpr and QuadExpr share.  An expression object is the
// newest block of a chain: its own fields (its term array, for LinExpr a
// constant) and `cont`, the older block, never modified again and possibly
// shared.  Chain<Block, which> gives a block type its allocation (with a
// free list for the exact type), its collector support, its release (block
// by block: a long chain never recurses), the rebuilding of a chain from
// pickled block states, and its type object.  An all-zero field area is an
// empty block that is not yet initialised.
#pragma once

#include <cstring>
#include <initializer_list>

#include "expr/exprstate.hpp"
#include "expr/freelist.hpp"
#include "expr/termarray.hpp"
#include "toolkit/args.hpp"
#include "toolkit/ref.hpp"

namespace vz::expr {

// The operators of an expression type; a null one is left out.
struct ExprOperators {
  binaryfunc add, subtract, multiply, true_divide;
  ternaryfunc power;
  unaryfunc negative;
  binaryfunc inplace_add, inplace_subtract, inplace_multiply;
};

// The slots of an expression type besides the chain's own.
struct ExprTypeSpec {
  const char *name;
  int basicsize;
  newfunc tp_new;
  initproc tp_init;
  destructor tp_dealloc;
  traverseproc tp_traverse;
  inquiry tp_clear;
  richcmpfunc richcompare;
  reprfunc repr, str;
  const ExprOperators *operators;
};
// The heap type of `spec` with the methods of `tables` (each ended by a
// null entry), made for the running interpreter's module (a new reference,
// which the module state keeps); null with an exception.
PyTypeObject *make_expr_type(const ExprTypeSpec &spec, std::initializer_list<PyMethodDef *> tables);

using BinaryFn = PyObject *(*)(PyObject *, PyObject *);
// The two-sided dispatch of the binary operator slot `entry` (at `offset`
// in PyNumberMethods) of the expression type `own`: `forward(a, b)` when
// `a` takes the expression's side (its type is b's, or it has this slot, or
// it is an `own`), then `reflected(b, a)` when `b` does.
PyObject *dispatch_binary(PyTypeObject *own, PyObject *a, PyObject *b, size_t offset,
                          void *entry, BinaryFn forward, BinaryFn reflected);

// Binds the one or two arguments of `sig` and runs `update(self, first,
// second)` (second null when not given); None, or null with an exception.
template <std::size_t N>
PyObject *run_update(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw,
                     const Signature<N> &sig, int (*update)(PyObject *, PyObject *, PyObject *)) {
  static_assert(N == 1 || N == 2, "an update takes one or two arguments");
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return update(self, a[0], N == 2 ? a.back() : nullptr) < 0 ? nullptr : Py_NewRef(Py_None);
}

// The methods add, addConstant and _mul, whose first argument is named
// `Arg`.
template <int (*Add)(PyObject *, PyObject *, PyObject *),
          int (*AddConstant)(PyObject *, PyObject *, PyObject *),
          int (*Mul)(PyObject *, PyObject *, PyObject *), const char *Arg>
struct UpdateMethods {
  static PyObject *add(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
    static const Signature sig("add", {Arg, "mult"}, 1);
    return run_update(self, args, nargs, kw, sig, Add);
  }
  static PyObject *add_constant(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kw) {
    static const Signature sig("addConstant", {"constant"});
    return run_update(self, args, nargs, kw, sig, AddConstant);
  }
  static PyObject *mul(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
    static const Signature sig("_mul", {Arg});
    return run_update(self, args, nargs, kw, sig, Mul);
  }
};

// The reflected operators both types define as methods: __radd__ and
// __rmul__ run the host's operator with the operands swapped back,
// __rsub__ runs `rsub(self, other)`.
template <PyObject *(*RSub)(PyObject *, PyObject *)>
struct ReflectedMethods {
  static PyObject *radd(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw);
  static PyObject *rsub(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw);
  static PyObject *rmul(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw);
};
template <PyObject *(*RSub)(PyObject *, PyObject *)>
PyObject *ReflectedMethods<RSub>::radd(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kw) {
  static const Signature sig("__radd__", {"other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? PyNumber_Add(self, a[0]) : nullptr;
}
template <PyObject *(*RSub)(PyObject *, PyObject *)>
PyObject *ReflectedMethods<RSub>::rsub(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kw) {
  static const Signature sig("__rsub__", {"other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? RSub(self, a[0]) : nullptr;
}
template <PyObject *(*RSub)(PyObject *, PyObject *)>
PyObject *ReflectedMethods<RSub>::rmul(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kw) {
  static const Signature sig("__rmul__", {"other"});
  auto a = sig.slots();
  return sig.bind(args, nargs, kw, a) ? PyNumber_Multiply(self, a[0]) : nullptr;
}

// The method table entries of ReflectedMethods<RSub> (they coexist with the
// number slots the type defines), ended by a null entry.
#define VZ_REFLECTED_METHODS(RSUB)                                                           \
  {"__radd__",                                                                               \
   reinterpret_cast<PyCFunction>(                                                            \
       reinterpret_cast<void (*)(void)>(::vz::expr::ReflectedMethods<RSUB>::radd)),          \
   METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, nullptr},                                   \
      {"__rsub__",                                                                           \
       reinterpret_cast<PyCFunction>(                                                        \
           reinterpret_cast<void (*)(void)>(::vz::expr::ReflectedMethods<RSUB>::rsub)),      \
       METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, nullptr},                               \
      {"__rmul__",                                                                           \
       reinterpret_cast<PyCFunction>(                                                        \
           reinterpret_cast<void (*)(void)>(::vz::expr::ReflectedMethods<RSUB>::rmul)),      \
       METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, nullptr},                               \
  {                                                                                          \
    nullptr, nullptr, 0, nullptr                                                             \
  }

// The chain support of a block type holding its terms in a TermArray.
// Block has the fields `cont` (the older block or null), `terms` (a
// TermArray) and `ready` (set once the block is initialised), and two
// static functions for any other object fields it has:
// `visit_objects(Block *, visitproc, void *)` and `clear_objects(Block *)`.
template <class Block, ExprType Which>
class Chain {
 public:
  // The exact type as the running interpreter's module made it (null before).
  static PyTypeObject *type() { return state().types[Which]; }
  static void set_type(PyTypeObject *t) { Py_XSETREF(state().types[Which], t); }

  static Block *B(PyObject *o) { return reinterpret_cast<Block *>(o); }
  static bool is_block(PyObject *o) {
    PyTypeObject *t = type();  // null once the collector cleared the module's state
    return t && PyObject_TypeCheck(o, t);
  }

  // A new block of `tp`, every field empty (null, 0.0, not ready).
  static PyObject *alloc(PyTypeObject *tp) {
    PyObject *o = tp == type() ? free_.take(tp) : nullptr;
    if (o) {
      // The term buffer a kept block brought along is reused, empty.
      auto kept = B(o)->terms;
      empty(o);
      B(o)->terms.data = kept.data;
      B(o)->terms.cap = kept.cap;
      PyObject_GC_Track(o);
      return o;
    }
    o = tp->tp_alloc(tp, 0);
    if (o) empty(o);
    return o;
  }
  static PyObject *tp_new(PyTypeObject *tp, PyObject *, PyObject *) { return alloc(tp); }

  static int traverse(PyObject *self, visitproc visit, void *arg) {
    if (int r = B(self)->terms.visit(visit, arg)) return r;
    if (int r = Block::visit_objects(B(self), visit, arg)) return r;
    Py_VISIT(B(self)->cont);
    Py_VISIT(Py_TYPE(self));
    return 0;
  }
  static int clear(PyObject *self) {
    B(self)->terms.release();
    Block::clear_objects(B(self));
    Py_CLEAR(B(self)->cont);
    return 0;
  }

  // Releases the chain from `next` on, block by block: a block only this
  // chain holds is unlinked from its own older block first.
  static void release_chain(PyObject *next) {
    while (next && Py_REFCNT(next) == 1 && is_block(next)) {
      PyObject *older = B(next)->cont;
      B(next)->cont = nullptr;
      Py_DECREF(next);
      next = older;
    }
    Py_XDECREF(next);
  }
  // Makes `older` (a reference given) the older block of `self`, releasing
  // the chain it had.
  static void set_cont(PyObject *self, PyObject *older) {
    PyObject *prev = B(self)->cont;
    B(self)->cont = older;
    release_chain(prev);
  }

  // A block without an older block releases only its terms, so it goes
  // without the trashcan.
  static void dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (!B(self)->cont) {
      release(self, tp);
      return;
    }
    Py_TRASHCAN_BEGIN(self, dealloc)
    release(self, tp);
    Py_TRASHCAN_END
  }

  // Rebuilds the chain of `self` from `states`, a list of block states
  // newest first (as __reduce__ gives them): the older blocks are made
  // oldest first, each filled by `fill(block, state)`, then `self` itself.
  static bool set_states(PyObject *self, PyObject *states, bool (*fill)(PyObject *, PyObject *),
                         const char *invalid) {
    if (!PyList_Check(states) || PyList_GET_SIZE(states) == 0) {
      PyErr_SetString(PyExc_TypeError, invalid);
      return false;
    }
    Ref older;
    for (Py_ssize_t i = PyList_GET_SIZE(states) - 1; i >= 1; --i) {
      Ref b(alloc(type()));
      if (!b || !fill(b.get(), PyList_GET_ITEM(states, i))) return false;
      B(b.get())->cont = older.release();
      older = b;
    }
    if (!fill(self, PyList_GET_ITEM(states, 0))) return false;
    set_cont(self, older.release());
    return true;
  }

  // (type, (), [state of each block, newest first]), each state made by
  // `state_of(block)` after `check(block)`.
  static PyObject *reduce(PyObject *self, bool (*check)(PyObject *),
                          PyObject *(*state_of)(PyObject *)) {
    Ref states(PyList_New(0));
    if (!states) return nullptr;
    for (PyObject *b = self; b; b = B(b)->cont) {
      if (!check(b)) return nullptr;
      Ref st(state_of(b));
      if (!st || PyList_Append(states.get(), st.get()) < 0) return nullptr;
    }
    return Py_BuildValue("(O()O)", reinterpret_cast<PyObject *>(Py_TYPE(self)), states.get());
  }

 private:
  static void empty(PyObject *o) {
    std::memset(reinterpret_cast<char *>(o) + sizeof(PyObject), 0,
                sizeof(Block) - sizeof(PyObject));
  }
  // A block kept for reuse keeps a term buffer of up to this many terms.
  static constexpr Py_ssize_t kKeptTerms = 16;

  static void release(PyObject *self, PyTypeObject *tp) {
    PyObject *cont = B(self)->cont;
    B(self)->cont = nullptr;
    auto terms = B(self)->terms.detach();
    terms.drop_terms();
    Block::clear_objects(B(self));
    release_chain(cont);
    // The type holds its module, so the state outlives every block.
    if (tp == type() && free_.keep(self)) {
      if (terms.cap <= kKeptTerms) {
        B(self)->terms = terms;
      } else {
        PyMem_Free(terms.data);
      }
    } else {
      PyMem_Free(terms.data);
      tp->tp_free(self);
    }
    Py_DECREF(tp);
  }
  static inline FreeList free_;
};

}  // namespace vz::expr
