// QuadExpr: the type, its construction, the chain, the simple readers and
// pickling.
#include "expr/quadexpr.hpp"

#include <vector>

#include "expr/chain.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/tempconstr.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

bool new_lists(PyObject *self) {
  PyObject *c = PyList_New(0);
  PyObject *v1 = c ? PyList_New(0) : nullptr;
  PyObject *v2 = v1 ? PyList_New(0) : nullptr;
  if (!v2) {
    Py_XDECREF(c);
    Py_XDECREF(v1);
    return false;
  }
  QuadExprObject *q = Q(self);
  Py_XSETREF(q->coeffs, c);
  Py_XSETREF(q->vars1, v1);
  Py_XSETREF(q->vars2, v2);
  QuadChain::own_lists(self);
  return true;
}

PyObject *slice(PyObject *list) { return PyList_GetSlice(list, 0, PY_SSIZE_T_MAX); }

int construct(PyObject *self, PyObject *arg) {
  QuadExprObject *q = Q(self);
  if (arg && is_quadexpr(arg)) {
    if (!quadexpr_check(arg)) return -1;
    QuadExprObject *s = Q(arg);
    Ref lin(linexpr_copy(s->lin));
    Ref c = lin ? Ref(slice(s->coeffs)) : Ref();
    Ref v1 = c ? Ref(slice(s->vars1)) : Ref();
    Ref v2 = v1 ? Ref(slice(s->vars2)) : Ref();
    if (!v2) return -1;
    Py_XSETREF(q->lin, lin.release());
    Py_XSETREF(q->coeffs, c.release());
    Py_XSETREF(q->vars1, v1.release());
    Py_XSETREF(q->vars2, v2.release());
    Py_XSETREF(q->cont, Py_XNewRef(s->cont));
    QuadChain::own_lists(self);
    return 0;
  }
  Ref lin(linexpr_construct(arg == Py_None ? nullptr : arg, nullptr));
  if (!lin || !new_lists(self)) return -1;
  Py_XSETREF(q->lin, lin.release());
  Py_CLEAR(q->cont);
  return 0;
}

int tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"expr", nullptr};
  PyObject *expr = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:QuadExpr", const_cast<char **>(kwlist),
                                   &expr))
    return -1;
  return construct(self, expr);
}

bool flatten_by_lookup(PyObject *self) {
  if (!quadexpr_check(self)) return false;
  if (Py_IS_TYPE(self, QuadChain::type())) return quadexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return r && quadexpr_check(self);
}

PyObject *m_size(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("size", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  return PyLong_FromSsize_t(PyList_GET_SIZE(Q(self)->coeffs));
}

PyObject *m_getLinExpr(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kw) {
  static const Signature sig("getLinExpr", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  return Py_NewRef(Q(self)->lin);
}

PyObject *index_list(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw,
                     const Signature<1> &sig, int which) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !flatten_by_lookup(self)) return nullptr;
  QuadExprObject *q = Q(self);
  Ref list = Ref::borrow(which == 0 ? q->coeffs : which == 1 ? q->vars1 : q->vars2);
  return PyObject_GetItem(list.get(), a[0]);
}

PyObject *m_getCoeff(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getCoeff", {"i"});
  return index_list(self, args, nargs, kw, sig, 0);
}
PyObject *m_getVar1(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getVar1", {"i"});
  return index_list(self, args, nargs, kw, sig, 1);
}
PyObject *m_getVar2(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getVar2", {"i"});
  return index_list(self, args, nargs, kw, sig, 2);
}

PyObject *m_clear(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("clear", {});
  if (!sig.bind(args, nargs, kw) || !quadexpr_check(self)) return nullptr;
  return quadexpr_clear(self) ? none() : nullptr;
}

PyObject *m_copy(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  return quadexpr_construct(self);
}

PyObject *m_flatten(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_flatten", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  if (!quadexpr_check(self) || !quadexpr_flatten(self)) return nullptr;
  return none();
}

// ---- pickling: the chain as a flat list of block states, newest first ----

// The state holds copies: a block's own lists stay its own (chain.hpp).
PyObject *state_of(PyObject *b) {
  QuadExprObject *q = Q(b);
  Ref c(slice(q->coeffs));
  Ref v1 = c ? Ref(slice(q->vars1)) : Ref();
  Ref v2 = v1 ? Ref(slice(q->vars2)) : Ref();
  return v2 ? PyTuple_Pack(4, q->lin, c.get(), v1.get(), v2.get()) : nullptr;
}

PyObject *m_reduce(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__reduce__", {});
  if (!sig.bind(args, nargs, kw) || !quadexpr_check(self)) return nullptr;
  return QuadChain::reduce(self, quadexpr_check, state_of);
}

bool fill_block(PyObject *block, PyObject *st) {
  if (!PyTuple_Check(st) || PyTuple_GET_SIZE(st) != 4 ||
      !is_linexpr(PyTuple_GET_ITEM(st, 0))) {
    PyErr_SetString(PyExc_TypeError, "invalid QuadExpr state");
    return false;
  }
  for (int i = 1; i < 4; ++i) {
    PyObject *l = PyTuple_GET_ITEM(st, i);
    if (!PyList_CheckExact(l) || PyList_GET_SIZE(l) != PyList_GET_SIZE(PyTuple_GET_ITEM(st, 1))) {
      PyErr_SetString(PyExc_TypeError, "invalid QuadExpr state");
      return false;
    }
  }
  Ref lin(linexpr_copy(PyTuple_GET_ITEM(st, 0)));
  Ref c = lin ? Ref(slice(PyTuple_GET_ITEM(st, 1))) : Ref();
  Ref v1 = c ? Ref(slice(PyTuple_GET_ITEM(st, 2))) : Ref();
  Ref v2 = v1 ? Ref(slice(PyTuple_GET_ITEM(st, 3))) : Ref();
  if (!v2) return false;
  QuadExprObject *q = Q(block);
  Py_XSETREF(q->lin, lin.release());
  Py_XSETREF(q->coeffs, c.release());
  Py_XSETREF(q->vars1, v1.release());
  Py_XSETREF(q->vars2, v2.release());
  QuadChain::own_lists(block);
  return true;
}

PyObject *m_setstate(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setstate__", {"state"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return QuadChain::set_states(self, a[0], fill_block, "invalid QuadExpr state") ? none()
                                                                                 : nullptr;
}

#define DOC(text) text
PyMethodDef base_methods[] = {
    VZ_METHOD("_flatten", m_flatten, nullptr),
    VZ_METHOD("size", m_size,
              DOC("ROUTINE:\n  size()\n\nPURPOSE:\n  Return the number of quadratic terms in "
                  "the expression.\n\nRETURN VALUE:\n  An int.\n\nEXAMPLE:\n  n = "
                  "quadexpr.size()\n")),
    VZ_METHOD("getLinExpr", m_getLinExpr,
              DOC("ROUTINE:\n  getLinExpr()\n\nPURPOSE:\n  Return the linear part of the "
                  "quadratic expression (the part itself, not a copy).\n\nRETURN VALUE:\n  A "
                  "LinExpr.\n\nEXAMPLE:\n  le = quadexpr.getLinExpr()\n")),
    VZ_METHOD("getCoeff", m_getCoeff,
              DOC("ROUTINE:\n  getCoeff(i)\n\nPURPOSE:\n  Return the coefficient of quadratic "
                  "term i.\n\nARGUMENTS:\n  i (int): The index of the term.\n\nRETURN VALUE:\n"
                  "  The coefficient.\n\nEXAMPLE:\n  c = quadexpr.getCoeff(0)\n")),
    VZ_METHOD("getVar1", m_getVar1,
              DOC("ROUTINE:\n  getVar1(i)\n\nPURPOSE:\n  Return the first variable of quadratic "
                  "term i.\n\nARGUMENTS:\n  i (int): The index of the term.\n\nRETURN VALUE:\n"
                  "  A Var.\n\nEXAMPLE:\n  v = quadexpr.getVar1(0)\n")),
    VZ_METHOD("getVar2", m_getVar2,
              DOC("ROUTINE:\n  getVar2(i)\n\nPURPOSE:\n  Return the second variable of "
                  "quadratic term i.\n\nARGUMENTS:\n  i (int): The index of the term.\n\n"
                  "RETURN VALUE:\n  A Var.\n\nEXAMPLE:\n  v = quadexpr.getVar2(0)\n")),
    VZ_METHOD("clear", m_clear,
              DOC("ROUTINE:\n  clear()\n\nPURPOSE:\n  Set the quadratic expression to zero.\n\n"
                  "EXAMPLE:\n  quadexpr.clear()\n")),
    VZ_METHOD("copy", m_copy,
              DOC("ROUTINE:\n  copy()\n\nPURPOSE:\n  Return a copy of the quadratic "
                  "expression.\n\nRETURN VALUE:\n  A new QuadExpr.\n\nEXAMPLE:\n  q2 = "
                  "quadexpr.copy()\n")),
    VZ_METHOD("__reduce__", m_reduce, nullptr),
    VZ_METHOD("__setstate__", m_setstate, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace


bool quadexpr_check(PyObject *self) {
  QuadExprObject *q = Q(self);
  if (!q->lin && q->coeffs && q->vars1 && q->vars2) {
    // A product made without its (empty) linear part gets it at first use.
    q->lin = linexpr_new();
    if (!q->lin) return false;
  }
  if (q->lin && is_linexpr(q->lin) && q->coeffs && q->vars1 && q->vars2 &&
      PyList_CheckExact(q->coeffs) && PyList_CheckExact(q->vars1) &&
      PyList_CheckExact(q->vars2) && PyList_GET_SIZE(q->coeffs) == PyList_GET_SIZE(q->vars1) &&
      PyList_GET_SIZE(q->coeffs) == PyList_GET_SIZE(q->vars2) &&
      (!q->cont || is_quadexpr(q->cont)) && linexpr_check(q->lin))
    return true;
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "QuadExpr object is not initialized");
  else {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "QuadExpr object is not initialized");
  }
  return false;
}

bool quadexpr_clear(PyObject *self) {
  QuadExprObject *q = Q(self);
  if (!linexpr_clear(q->lin) || !new_lists(self)) return false;
  PyObject *cont = q->cont;
  q->cont = nullptr;
  QuadChain::release_chain(cont);
  return true;
}

bool quadexpr_flatten(PyObject *self) {
  QuadExprObject *q = Q(self);
  if (q->cont) {
    std::vector<Ref> blocks;  // newest first
    for (PyObject *b = self; b; b = Q(b)->cont) {
      if (!quadexpr_check(b)) return false;
      blocks.push_back(Ref::borrow(b));
    }
    // The holder's own block, as it is before the reset.
    Ref own_lin(linexpr_copy(q->lin));
    Ref own_c = own_lin ? Ref(slice(q->coeffs)) : Ref();
    Ref own_v1 = own_c ? Ref(slice(q->vars1)) : Ref();
    Ref own_v2 = own_v1 ? Ref(slice(q->vars2)) : Ref();
    Ref c(PyList_New(0)), v1(PyList_New(0)), v2(PyList_New(0));
    Ref lin(linexpr_new());
    if (!own_v2 || !c || !v1 || !v2 || !lin) return false;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      const bool own = it->get() == self;
      PyObject *bc = own ? own_c.get() : Q(it->get())->coeffs;
      PyObject *bv1 = own ? own_v1.get() : Q(it->get())->vars1;
      PyObject *bv2 = own ? own_v2.get() : Q(it->get())->vars2;
      PyObject *bl = own ? own_lin.get() : Q(it->get())->lin;
      const Py_ssize_t n = PyList_GET_SIZE(c.get());
      if (PyList_SetSlice(c.get(), n, n, bc) < 0 || PyList_SetSlice(v1.get(), n, n, bv1) < 0 ||
          PyList_SetSlice(v2.get(), n, n, bv2) < 0 || linexpr_add(lin.get(), bl, nullptr) < 0)
        return false;
    }
    // Refill the linear part in place: the same object stays the part.
    LinExprObject *part = L(q->lin);
    PyObject *lcont = part->cont;
    part->cont = nullptr;
    part->constant = L(lin.get())->constant;
    Py_XSETREF(part->coeffs, Py_NewRef(L(lin.get())->coeffs));
    Py_XSETREF(part->vars, Py_NewRef(L(lin.get())->vars));
    Py_XDECREF(lcont);
    Py_XSETREF(q->coeffs, c.release());
    Py_XSETREF(q->vars1, v1.release());
    Py_XSETREF(q->vars2, v2.release());
    QuadChain::own_lists(self);
    PyObject *cont = q->cont;
    q->cont = nullptr;
    QuadChain::release_chain(cont);
  }
  return linexpr_flatten(q->lin);
}

PyObject *quadexpr_alloc() { return QuadChain::alloc(QuadChain::type()); }

PyObject *quadexpr_construct(PyObject *arg) {
  Ref o(QuadChain::alloc(QuadChain::type()));
  if (!o || construct(o.get(), arg) < 0) return nullptr;
  return o.release();
}

}  // namespace vz::expr

namespace vz::body {

bool define_quadexpr() {
  using namespace vz::expr;
  if (!init_names()) return false;
  static const ExprTypeSpec spec = {
      "vivazade.QuadExpr", sizeof(QuadExprObject), QuadChain::tp_new, tp_init,
      QuadChain::dealloc,  QuadChain::traverse,    QuadChain::clear,  expr_richcompare,
      quadexpr_repr,       quadexpr_str,           &quadexpr_operators};
  if (!QuadChain::type()) {
    QuadChain::set_type(make_expr_type(
        spec, {base_methods, quadexpr_terms_methods, quadexpr_text_methods, quadexpr_ops_methods}));
    if (!QuadChain::type()) return false;
  }
  return set_global("QuadExpr", reinterpret_cast<PyObject *>(QuadChain::type()));
}

}  // namespace vz::body
