// QuadExpr: the type, its construction, the chain, the simple readers and
// pickling.
#include "expr/quadexpr.hpp"

#include <vector>

#include "expr/chain.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/tempconstr.hpp"
#include "expr/terms.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// Builds, reads, flattens and pickles quadratic expressions, each a linear part plus an array of
// terms, possibly with older blocks behind it. Construction and copying duplicate the newest block
// alone and share the older ones, which is sound because these are not modified. The readers by
// size and index first run `flatten_by_lookup`, so that the array of `self` holds the terms of the
// whole chain before it is counted or indexed. `quadexpr_check` has to come before any use of
// `lin`, since it rejects uninitialized objects and supplies a missing linear part.
// `define_quadexpr` creates the type on which all of this depends.
int construct(PyObject *self, PyObject *arg) {
  QuadExprObject *q = Q(self);
  if (arg && is_quadexpr(arg)) {
    if (!quadexpr_check(arg)) return -1;
    Ref src = Ref::borrow(arg);
    Ref lin(linexpr_copy(Q(arg)->lin));
    if (!lin) return -1;
    OwnedTerms<QuadTerm> copy;
    const TermArray<QuadTerm> &s = Q(arg)->terms;
    if (!copy.t.extend(s.data, s.size)) return -1;
    // The reference to the older blocks is taken before anything of `self` is replaced, so `arg`
    // may be `self`: its chain stays alive while `set_cont` swaps it.
    PyObject *cont = Py_XNewRef(Q(arg)->cont);
    // Every step that can fail is done by now. A failed construction therefore leaves the previous
    // contents of `self` in place.
    Py_XSETREF(q->lin, lin.release());
    q->ready = true;
    QuadChain::set_cont(self, cont);
    q->terms.replace(copy.t.detach());
    return 0;
  }
  // A missing argument and None both give an empty linear part; anything else has to be accepted
  // by the LinExpr construction, whose exception is passed on.
  Ref lin(linexpr_construct(arg == Py_None ? nullptr : arg, nullptr));
  if (!lin) return -1;
  Py_XSETREF(q->lin, lin.release());
  q->ready = true;
  QuadChain::set_cont(self, nullptr);
  q->terms.release();
  return 0;
}

// The argument is optional. Calling __init__ again on a live object replaces its linear part,
// chain and terms rather than adding to them.
int tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"expr", nullptr};
  PyObject *expr = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:QuadExpr", const_cast<char **>(kwlist),
                                   &expr))
    return -1;
  return construct(self, expr);
}

// Flattens `self` while respecting a subclass that overrides `_flatten`: the exact type takes the
// native path, any other goes through the method lookup. The override can run arbitrary code, so
// the object is checked again before the caller reads its fields.
bool flatten_by_lookup(PyObject *self) {
  if (!quadexpr_check(self)) return false;
  if (Py_IS_TYPE(self, QuadChain::type())) return quadexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return r && quadexpr_check(self);
}

PyObject *m_size(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("size", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  // After the flatten this counts the whole chain: an older block with 2 terms under a newest one
  // with 3 gives 5. Like variable pairs are not merged.
  return PyLong_FromSsize_t(Q(self)->terms.size);
}

PyObject *m_getLinExpr(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kw) {
  static const Signature sig("getLinExpr", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  return Py_NewRef(Q(self)->lin);
}

// Field `which` of term i as an object: the coefficient (a float) or either
// variable.
PyObject *term_item(PyObject *self, Py_ssize_t i, int which) {
  // No bounds test here: the callers pass an index already checked against the current size.
  const QuadTerm &t = Q(self)->terms.data[i];
  return which == 0 ? PyFloat_FromDouble(t.coef) : Py_NewRef(which == 1 ? t.var1 : t.var2);
}

// The terms' column `which` indexed by `key` as a list would be: an index
// (negative counts from the end) or a slice, which gives a new list.
PyObject *index_terms(PyObject *self, PyObject *key, int which) {
  if (PySlice_Check(key)) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
    // The unpacking may have run code: the size is read after it.
    const Py_ssize_t n =
        PySlice_AdjustIndices(Q(self)->terms.size, &start, &stop, step);
    // The list starts with null slots and PyList_SET_ITEM hands each new reference over to it, so
    // an early return frees a partly filled list correctly. For 5 terms and the slice [::-2],
    // start is 4, step -2 and n 3, which reads terms 4, 2 and 0.
    Ref out(PyList_New(n));
    for (Py_ssize_t k = 0; out && k < n; ++k) {
      PyObject *o = term_item(self, start + k * step, which);
      if (!o) return nullptr;
      PyList_SET_ITEM(out.get(), k, o);
    }
    return out.release();
  }
  if (!PyIndex_Check(key)) {
    return PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                        Py_TYPE(key)->tp_name);
  }
  // An integer too large for Py_ssize_t raises IndexError instead of being clamped.
  Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
  // -1 is also a legal index, so only a pending exception tells a failed conversion apart from it.
  if (i == -1 && PyErr_Occurred()) return nullptr;
  // The size is read after the conversion, because an `__index__` method may have changed the
  // expression. With n = 3, index -1 becomes 2, while -4 becomes -1 and is refused below.
  const Py_ssize_t n = Q(self)->terms.size;
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return term_item(self, i, which);
}

// Shared body of getCoeff, getVar1 and getVar2: binds the one argument, flattens, then indexes the
// column `which`. Flattening first makes the indices run over all blocks, oldest terms first.
PyObject *index_list(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw,
                     const Signature<1> &sig, int which) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !flatten_by_lookup(self)) return nullptr;
  return index_terms(self, a[0], which);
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
  // A check is enough here; flattening would merge older blocks only for them to be dropped.
  if (!sig.bind(args, nargs, kw) || !quadexpr_check(self)) return nullptr;
  return quadexpr_clear(self) ? none() : nullptr;
}

PyObject *m_copy(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  // The result has the exact QuadExpr type even when `self` is of a subclass. The construction
  // checks `self`, so no check is needed before it.
  return quadexpr_construct(self);
}

PyObject *m_flatten(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_flatten", {});
  if (!sig.bind(args, nargs, kw)) return nullptr;
  // Calls the native flatten directly. Going through `flatten_by_lookup` would look up `_flatten`
  // again and recurse for a subclass that inherits this method.
  if (!quadexpr_check(self) || !quadexpr_flatten(self)) return nullptr;
  return none();
}

// ---- pickling: the chain as a flat list of block states, newest first ----

// (linear part, coefficients, first variables, second variables): the
// linear part itself and three new lists.
PyObject *state_of(PyObject *b) {
  // Each list is built only if the one before it succeeded, so the first exception is the one that
  // reaches the caller.
  Ref c(quad_coeffs_list(b));
  Ref v1 = c ? Ref(quad_vars1_list(b)) : Ref();
  Ref v2 = v1 ? Ref(quad_vars2_list(b)) : Ref();
  return v2 ? PyTuple_Pack(4, Q(b)->lin, c.get(), v1.get(), v2.get()) : nullptr;
}

PyObject *m_reduce(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__reduce__", {});
  // The check also gives a bare product its linear part, which `state_of` needs as a real object
  // to put into the tuple.
  if (!sig.bind(args, nargs, kw) || !quadexpr_check(self)) return nullptr;
  return QuadChain::reduce(self, quadexpr_check, state_of);
}

// Returns false so that a caller can set the error and leave in a single statement.
bool invalid_state() {
  PyErr_SetString(PyExc_TypeError, "invalid QuadExpr state");
  return false;
}

// Reads one tuple in the layout of `state_of` into `block`. All parts are validated and built
// aside first, so a bad state leaves the block unchanged.
bool fill_block(PyObject *block, PyObject *st) {
  if (!PyTuple_Check(st) || PyTuple_GET_SIZE(st) != 4 || !is_linexpr(PyTuple_GET_ITEM(st, 0)))
    return invalid_state();
  // Holding the tuple keeps the three lists alive too, as `lists` has only borrowed pointers and
  // converting a coefficient may run code.
  Ref state = Ref::borrow(st);
  PyObject *lists[3] = {PyTuple_GET_ITEM(st, 1), PyTuple_GET_ITEM(st, 2),
                        PyTuple_GET_ITEM(st, 3)};
  // Reads the current lengths on every call, so the same test serves before and after the
  // conversions.
  auto same_sizes = [&] {
    for (PyObject *l : lists)
      if (!PyList_CheckExact(l) || PyList_GET_SIZE(l) != PyList_GET_SIZE(lists[0])) return false;
    return true;
  };
  if (!same_sizes()) return invalid_state();
  // The coefficients first: a conversion may run code, which may change the
  // lists; the variables are taken after the last one.
  std::vector<double> coef(static_cast<size_t>(PyList_GET_SIZE(lists[0])));
  for (size_t i = 0; i < coef.size(); ++i) {
    // The list may have shrunk during the previous conversion, so the bound is tested again for
    // each element.
    if (static_cast<Py_ssize_t>(i) >= PyList_GET_SIZE(lists[0])) return invalid_state();
    // The element is held because its own conversion could remove it from the list.
    Ref c = Ref::borrow(PyList_GET_ITEM(lists[0], static_cast<Py_ssize_t>(i)));
    if (!as_double(c.get(), &coef[i])) return false;
  }
  // Equal lengths alone would not do: all three lists could have grown or shrunk together and no
  // longer match `coef`.
  if (!same_sizes() || PyList_GET_SIZE(lists[0]) != static_cast<Py_ssize_t>(coef.size()))
    return invalid_state();
  // A copy, so that later changes to the block do not reach the linear part inside the state
  // object.
  Ref lin(linexpr_copy(PyTuple_GET_ITEM(st, 0)));
  if (!lin) return false;
  OwnedTerms<QuadTerm> terms;
  if (!terms.t.reserve(static_cast<Py_ssize_t>(coef.size()))) return false;
  for (size_t i = 0; i < coef.size(); ++i) {
    const Py_ssize_t k = static_cast<Py_ssize_t>(i);
    terms.t.push(QuadTerm{PyList_GET_ITEM(lists[1], k), PyList_GET_ITEM(lists[2], k), coef[i]});
  }
  QuadExprObject *q = Q(block);
  Py_XSETREF(q->lin, lin.release());
  q->ready = true;
  q->terms.replace(terms.t.detach());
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
// One of the four method tables that `define_quadexpr` passes to the type; the all-null entry ends
// it.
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


// Tells whether the object can be used, and completes a product that has no linear part yet. It
// must run before `lin` is dereferenced. On false an exception is set: the creation error if the
// empty part could not be made, otherwise the TypeError below.
bool quadexpr_check(PyObject *self) {
  QuadExprObject *q = Q(self);
  if (q->ready && !q->lin) {
    // A product made without its (empty) linear part gets it at first use.
    q->lin = linexpr_new();
    if (!q->lin) return false;
  }
  if (q->ready && q->lin && is_linexpr(q->lin) && (!q->cont || is_quadexpr(q->cont)) &&
      linexpr_check(q->lin))
    return true;
  // Whatever the check of the linear part raised is dropped, so callers see one message for each
  // kind of unusable object.
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_SetString(PyExc_TypeError, "QuadExpr object is not initialized");
  return false;
}

bool quadexpr_clear(PyObject *self) {
  QuadExprObject *q = Q(self);
  // The one step that can fail goes first; on failure the chain and the terms are still there. The
  // part is reset in place, so a reference obtained from getLinExpr still belongs to this
  // expression.
  if (!lin_reset(q->lin)) return false;
  QuadChain::set_cont(self, nullptr);
  q->terms.release();
  return true;
}

// Merges the chain into `self`, leaving the older blocks themselves unchanged, since other
// expressions may share them. The result is built aside and installed at the end. Without older
// blocks only the linear part, which has a chain of its own, needs flattening.
bool quadexpr_flatten(PyObject *self) {
  QuadExprObject *q = Q(self);
  if (q->cont) {
    std::vector<Ref> blocks;  // newest first
    Py_ssize_t total = 0;
    for (PyObject *b = self; b; b = Q(b)->cont) {
      // Checking each block also creates missing linear parts, which the loop below reads.
      if (!quadexpr_check(b)) return false;
      // The blocks are held because adding the linear parts may run code that releases the chain.
      blocks.push_back(Ref::borrow(b));
      total += Q(b)->terms.size;
    }
    // The terms and the linear parts, oldest block first, into new storage.
    OwnedTerms<QuadTerm> all;
    Ref lin(linexpr_new());
    if (!lin || !all.t.reserve(total)) return false;
    // Walking backwards restores the order in which terms were added: newest [c], then [b], then
    // oldest [a] are collected as a, b, c.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      const TermArray<QuadTerm> &bt = Q(it->get())->terms;
      if (!all.t.extend(bt.data, bt.size)) return false;
      Ref part = Ref::borrow(Q(it->get())->lin);
      if (linexpr_add(lin.get(), part.get(), nullptr) < 0) return false;
    }
    // The linear part is refilled in place: the same object stays the part.
    if (!linexpr_flatten(lin.get()) || !lin_assign(q->lin, lin.get())) return false;
    // The chain is unlinked and the merged terms installed before the old blocks are released, so
    // code run by their destruction finds a complete flat expression.
    PyObject *cont = q->cont;
    q->cont = nullptr;
    q->terms.replace(all.t.detach());
    QuadChain::release_chain(cont);
  }
  return linexpr_flatten(q->lin);
}

PyObject *quadexpr_alloc() { return QuadChain::alloc(QuadChain::type()); }

PyObject *quadexpr_assemble(PyObject *lin, TermArray<QuadTerm> &terms) {
  // Ownership is taken before the allocation, so a failure there still drops `lin`, while `terms`
  // is not touched until the object exists.
  Ref part(lin);
  PyObject *o = quadexpr_alloc();
  if (!o) return nullptr;
  QuadExprObject *q = Q(o);
  q->lin = part.release();
  q->terms.replace(terms.detach());
  q->ready = true;
  return o;
}

PyObject *quadexpr_construct(PyObject *arg) {
  Ref o(QuadChain::alloc(QuadChain::type()));
  // When construction fails, `o` releases the half-made object on return.
  if (!o || construct(o.get(), arg) < 0) return nullptr;
  return o.release();
}

}  // namespace vz::expr

namespace vz::body {

bool define_quadexpr() {
  using namespace vz::expr;
  // The interned names come first, since methods such as `flatten_by_lookup` read them.
  if (!init_names()) return false;
  static const ExprTypeSpec spec = {
      "vivazade.QuadExpr", sizeof(QuadExprObject), QuadChain::tp_new, tp_init,
      QuadChain::dealloc,  QuadChain::traverse,    QuadChain::clear,  expr_richcompare,
      quadexpr_repr,       quadexpr_str,           &quadexpr_operators};
  // The type is created once. A later call keeps it, so existing objects still pass `is_quadexpr`,
  // and only sets the global again.
  if (!QuadChain::type()) {
    QuadChain::set_type(make_expr_type(
        spec, {base_methods, quadexpr_terms_methods, quadexpr_text_methods, quadexpr_ops_methods}));
    if (!QuadChain::type()) return false;
  }
  return set_global("QuadExpr", reinterpret_cast<PyObject *>(QuadChain::type()));
}

}  // namespace vz::body
