// QuadExpr term maintenance: _normalize, addTerms, remove, getValue.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <algorithm>
#include <cstring>

#include "expr/flatmap.hpp"
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "expr/termkey.hpp"
#include "toolkit/args.hpp"
#include "toolkit/state.hpp"

namespace vz::expr {

namespace {

bool flatten_by_lookup(PyObject *self) {
  if (!quadexpr_check(self)) return false;
  if (Py_IS_TYPE(self, quadexpr_type())) return quadexpr_flatten(self);
  Ref r(PyObject_CallMethodNoArgs(self, names()._flatten));
  return r && quadexpr_check(self);
}

// One multiply and a shift: enough for keys made of small dense numbers and
// for object addresses, and short on the merge's hot path.
struct FastHash {
  size_t operator()(uint64_t k) const noexcept {
    const uint64_t h = k * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }
  size_t operator()(const void *p) const noexcept {
    return (*this)(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
  }
};

// The merged term of each pair of handle objects met so far, by identity.
// Keys and values sit in arrays of their own and the table stays at most
// half full: a probe reads 16 bytes a slot, and the table of a merge over a
// few thousand pairs stays in the first-level cache.
class PairIndex {
 public:
  PairIndex() { rehash(64); }

  const uint32_t *find(PyObject *a, PyObject *b) const {
    const Key *keys = keys_.data();
    for (size_t i = slot(a, b);; i = (i + 1) & mask_) {
      const Key &k = keys[i];
      if (!k.a) return nullptr;
      if (k.a == a && k.b == b) return &values_[i];
    }
  }

  // Starts loading the slot where a lookup of the pair begins.
  void prefetch(PyObject *a, PyObject *b) const {
    const size_t i = slot(a, b);
    __builtin_prefetch(keys_.data() + i);
    __builtin_prefetch(values_.data() + i);
  }

  // Records `value` for the pair unless it has one already.
  void insert(PyObject *a, PyObject *b, uint32_t value) {
    if ((size_ + 1) * 2 > keys_.size()) rehash(keys_.size() * 2);
    size_t i = slot(a, b);
    for (; keys_[i].a; i = (i + 1) & mask_)
      if (keys_[i].a == a && keys_[i].b == b) return;
    keys_[i] = Key{a, b};
    values_[i] = value;
    ++size_;
  }

 private:
  struct Key {
    PyObject *a, *b;  // a is null in a free slot (list items never are)
  };

  size_t slot(PyObject *a, PyObject *b) const {
    return FastHash()(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a)) * 31u ^
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b))) &
           mask_;
  }

  void rehash(size_t capacity) {
    std::vector<Key> old_keys = std::move(keys_);
    std::vector<uint32_t> old_values = std::move(values_);
    keys_.assign(capacity, Key{nullptr, nullptr});
    values_.assign(capacity, 0);
    mask_ = capacity - 1;
    size_ = 0;
    for (size_t i = 0; i < old_keys.size(); ++i)
      if (old_keys[i].a) insert(old_keys[i].a, old_keys[i].b, old_values[i]);
  }

  std::vector<Key> keys_;
  std::vector<uint32_t> values_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

// Dense numbers for the variables of one merge: each handle object's fields
// are read once (the memo is by object identity, never the handle's hash),
// and handles with the same key (model object, index state) share a number.
class VarIds {
 public:
  // The number of `var` when its fields were read before, else -1.
  long long find(PyObject *var) {
    const uint32_t *id = by_handle_.find(var);
    return id ? static_cast<long long>(*id) : -1;
  }
  // Reads the fields of `var` (borrowed) and gives it its number; -1 with an
  // exception set.
  long long read(PyObject *var) {
    TermKey key;
    {
      Ref hold = Ref::borrow(var);  // reading a field may run code
      if (!term_key(var, &key)) return -1;
    }
    bool fresh;
    const uint32_t id = by_key_.find_or_insert(key, static_cast<uint32_t>(colno_.size()), &fresh);
    if (fresh) colno_.push_back(key.colno);
    by_handle_.find_or_insert(var, id, &fresh);
    held_.push_back(Ref::borrow(var));  // its address stays its own meanwhile
    return id;
  }
  long long colno(uint32_t id) const { return colno_[id]; }

 private:
  FlatMap<PyObject *, uint32_t, FastHash, true> by_handle_;
  FlatMap<TermKey, uint32_t, TermKeyHash> by_key_;
  std::vector<long long> colno_;
  std::vector<Ref> held_;
};

// Adds the coefficients of the terms from `i` on whose pair of handle
// objects was met before to their merged terms' sums; stops at the first
// other term and gives its position (`n` at the end).  The slots of the
// pairs a few terms ahead are loaded early: the probes are the loop's only
// scattered reads.  It runs no code, so the terms stay put until it stops.
Py_ssize_t sum_repeats(const QuadTerm *t, Py_ssize_t i, Py_ssize_t n, const PairIndex &seen,
                       double *sums) {
  constexpr Py_ssize_t kAhead = 8;
  const Py_ssize_t ahead = n - kAhead;
  for (; i < n; ++i) {
    if (i < ahead) seen.prefetch(t[i + kAhead].var1, t[i + kAhead].var2);
    const uint32_t *at = seen.find(t[i].var1, t[i].var2);
    if (!at) break;
    sums[*at] += t[i].coef;
  }
  return i;
}

// The merge of _normalize: one term per pair of variables (by their keys,
// either order), in the order of first occurrence, its coefficients summed
// from left to right.
class PairMerge {
 public:
  // Merges the terms of the flat QuadExpr `q`.
  bool merge(PyObject *q);
  // The merged terms whose coefficient is nonzero, appended to `out`.
  bool collect(TermArray<QuadTerm> &out) const;

 private:
  struct Term {
    Ref v1, v2;  // oriented: the smaller index state first
  };
  bool place(PyObject *a, PyObject *b, double c);

  std::vector<Term> merged_;
  std::vector<double> sums_;  // a merged term's running sum
  FlatMap<uint64_t, uint32_t, FastHash, true> first_;
  VarIds ids_;
  // The merged term of a pair of handle objects met before, by identity:
  // one probe for a repeated pair.
  PairIndex seen_;
};

bool PairMerge::merge(PyObject *q) {
  // A field read may run code that changes the terms: they are read again
  // by position after each one.
  for (Py_ssize_t i = 0;; ++i) {
    const TermArray<QuadTerm> &t = Q(q)->terms;
    i = sum_repeats(t.data, i, t.size, seen_, sums_.data());
    if (i >= t.size) return true;
    const QuadTerm term = t.data[i];
    if (!place(term.var1, term.var2, term.coef)) return false;
  }
}

// Finds or starts the merged term of the pair (a, b) and adds `c` to it.
bool PairMerge::place(PyObject *a, PyObject *b, double c) {
  long long ia = ids_.find(a), ib = ids_.find(b);
  if (ia < 0 || ib < 0) {
    Ref held[2] = {Ref::borrow(a), Ref::borrow(b)};  // kept while a field read runs code
    if (ia < 0 && (ia = ids_.read(a)) < 0) return false;
    if (ib < 0 && (ib = ids_.find(b)) < 0 && (ib = ids_.read(b)) < 0) return false;
  }
  // Oriented without a branch: the smaller index state first.
  const bool swap = ids_.colno(static_cast<uint32_t>(ia)) > ids_.colno(static_cast<uint32_t>(ib));
  const uint64_t lo = static_cast<uint64_t>(swap ? ib : ia);
  const uint64_t hi = static_cast<uint64_t>(swap ? ia : ib);
  bool fresh;
  const uint32_t at =
      first_.find_or_insert((lo << 32) | hi, static_cast<uint32_t>(merged_.size()), &fresh);
  seen_.insert(a, b, at);  // both held by ids_
  if (!fresh) {
    sums_[at] += c;
    return true;
  }
  if (swap) std::swap(a, b);
  merged_.push_back(Term{Ref::borrow(a), Ref::borrow(b)});
  sums_.push_back(c);
  return true;
}

bool PairMerge::collect(TermArray<QuadTerm> &out) const {
  Py_ssize_t kept = 0;
  for (double s : sums_) kept += s != 0.0;
  if (!out.reserve(kept)) return false;
  for (size_t k = 0; k < merged_.size(); ++k)
    if (sums_[k] != 0.0) out.push(QuadTerm{merged_[k].v1.get(), merged_[k].v2.get(), sums_[k]});
  return true;
}

PyObject *m_normalize(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  {
    Ref lin = Ref::borrow(Q(self)->lin);
    Ref r(PyObject_CallMethodNoArgs(lin.get(), names()._normalize));
    if (!r || !quadexpr_check(self)) return nullptr;
  }
  Ref keep = Ref::borrow(self);
  PairMerge merge;
  OwnedTerms<QuadTerm> merged;
  if (!merge.merge(self) || !merge.collect(merged.t)) return nullptr;
  Q(self)->terms.replace(merged.t.detach());
  return none();
}

int all_vars(PyObject *seq) {
  Ref fast(PySequence_Fast(seq, "expected a sequence"));
  if (!fast) return -1;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
    int r = is_var(PySequence_Fast_GET_ITEM(fast.get(), i));
    if (r <= 0) return r;
  }
  return 1;
}

PyObject *m_addTerms(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addTerms", {"coeffs", "vars", "vars2"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !quadexpr_check(self)) return nullptr;
  PyObject *coeffs = a[0], *vars = a[1], *vars2 = a[2];
  if (!vars2 || vars2 == Py_None) {
    Ref lin = Ref::borrow(Q(self)->lin);
    PyObject *call[] = {lin.get(), coeffs, vars};
    PyObject *name = interned("addTerms");
    if (!name) return nullptr;
    Ref r(PyObject_VectorcallMethod(name, call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    return r ? none() : nullptr;
  }
  int v1 = is_var(vars);
  int v2 = v1 > 0 ? is_var(vars2) : 0;
  if (v1 < 0 || v2 < 0) return nullptr;
  if (v1 && v2) {
    double d;
    if (!as_double(coeffs, &d)) return nullptr;
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
    if (!quadexpr_check(self)) return nullptr;
    return Q(self)->terms.push(QuadTerm{vars, vars2, d}) ? none() : nullptr;
  }
  const Py_ssize_t nc = PyObject_Length(coeffs);
  if (nc < 0) return nullptr;
  const Py_ssize_t n1 = PyObject_Length(vars);
  if (n1 < 0) return nullptr;
  const Py_ssize_t n2 = PyObject_Length(vars2);
  if (n2 < 0) return nullptr;
  if (nc != n1 || nc != n2) return invalid_argument("Array lengths don't match");
  if (nc == 0) return none();
  Ref l1(PySequence_List(vars));
  if (!l1) return nullptr;
  int r = all_vars(l1.get());
  if (r < 0) return nullptr;
  if (!r) return invalid_argument("Second argument should be a list of Var");
  Ref l2(PySequence_List(vars2));
  if (!l2) return nullptr;
  r = all_vars(l2.get());
  if (r < 0) return nullptr;
  if (!r) return invalid_argument("Third argument should be a list of Var");
  Ref lc(PySequence_List(coeffs));
  if (!lc) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(lc.get());
  if (n != PyList_GET_SIZE(l1.get()) || n != PyList_GET_SIZE(l2.get()))
    return invalid_argument("Array lengths don't match");
  // Our own lists: the conversions' code cannot reach them.
  std::vector<double> conv(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!as_double(PyList_GET_ITEM(lc.get(), i), &conv[static_cast<size_t>(i)])) return nullptr;
  for (double d : conv)
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
  if (!quadexpr_check(self)) return nullptr;
  TermArray<QuadTerm> &t = Q(self)->terms;
  if (!t.reserve(n)) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i)
    t.push(QuadTerm{PyList_GET_ITEM(l1.get(), i), PyList_GET_ITEM(l2.get(), i),
                    conv[static_cast<size_t>(i)]});
  return none();
}

PyObject *m_remove(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !flatten_by_lookup(self)) return nullptr;
  PyObject *which = a[0];
  if (PyLong_Check(which)) {
    Py_ssize_t i = PyLong_AsSsize_t(which);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    TermArray<QuadTerm> &t = Q(self)->terms;
    const Py_ssize_t n = t.size;
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
      return nullptr;
    }
    // Out of the array before its references drop.
    const QuadTerm gone = t.data[i];
    std::memmove(static_cast<void *>(t.data + i), t.data + i + 1,
                 static_cast<size_t>(n - i - 1) * sizeof(QuadTerm));
    --t.size;
    Py_DECREF(gone.var1);
    Py_DECREF(gone.var2);
    return none();
  }
  int r = is_var(which);
  if (r < 0) return nullptr;
  if (!r) return none();
  // sameAs may run code: the terms are read from a snapshot of our own.
  OwnedTerms<QuadTerm> snap, kept;
  const TermArray<QuadTerm> &t = Q(self)->terms;
  if (!snap.t.extend(t.data, t.size)) return nullptr;
  for (Py_ssize_t i = 0; i < snap.t.size; ++i) {
    const QuadTerm term = snap.t.data[i];
    bool drop = false;
    for (PyObject *v : {term.var1, term.var2}) {
      Ref same(PyObject_CallMethodOneArg(v, names().sameAs, which));
      if (!same) return nullptr;
      int s = PyObject_IsTrue(same.get());
      if (s < 0) return nullptr;
      if (s) {
        drop = true;
        break;
      }
    }
    if (!drop && !kept.t.push(term)) return nullptr;
  }
  Q(self)->terms.replace(kept.t.detach());
  PyObject *remove_name = interned("remove");
  if (!remove_name) return nullptr;
  Ref lin = Ref::borrow(Q(self)->lin);
  Ref res(PyObject_CallMethodOneArg(lin.get(), remove_name, which));
  return res ? none() : nullptr;
}

PyObject *m_getValue(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  OwnedTerms<QuadTerm> snap;  // reading a value may run code
  const TermArray<QuadTerm> &t = Q(self)->terms;
  if (!snap.t.extend(t.data, t.size)) return nullptr;
  PyObject *getvalue = interned("getValue");
  if (!getvalue) return nullptr;
  Ref lin = Ref::borrow(Q(self)->lin);
  Ref value(PyObject_CallMethodNoArgs(lin.get(), getvalue));
  if (!value) return nullptr;
  // value + c * x1 * x2 term by term, in doubles while every operand is a
  // float (the same values the host's float arithmetic gives).
  bool plain = PyFloat_CheckExact(value.get());
  double sum = plain ? PyFloat_AS_DOUBLE(value.get()) : 0.0;
  for (Py_ssize_t i = 0; i < snap.t.size; ++i) {
    const QuadTerm term = snap.t.data[i];
    Ref x1(PyObject_GetAttr(term.var1, names().x));
    Ref x2 = x1 ? Ref(PyObject_GetAttr(term.var2, names().x)) : Ref();
    if (!x2) return nullptr;
    if (plain && PyFloat_CheckExact(x1.get()) && PyFloat_CheckExact(x2.get())) {
      sum = sum + term.coef * PyFloat_AS_DOUBLE(x1.get()) * PyFloat_AS_DOUBLE(x2.get());
      continue;
    }
    if (plain) {
      value.reset(PyFloat_FromDouble(sum));
      plain = false;
      if (!value) return nullptr;
    }
    Ref c(PyFloat_FromDouble(term.coef));
    Ref p1 = c ? Ref(PyNumber_Multiply(c.get(), x1.get())) : Ref();
    Ref p2 = p1 ? Ref(PyNumber_Multiply(p1.get(), x2.get())) : Ref();
    if (!p2) return nullptr;
    value.reset(PyNumber_Add(value.get(), p2.get()));
    if (!value) return nullptr;
  }
  return plain ? PyFloat_FromDouble(sum) : value.release();
}

}  // namespace

PyMethodDef quadexpr_terms_methods[] = {
    VZ_METHOD("_normalize", m_normalize, nullptr),
    VZ_METHOD("addTerms", m_addTerms,
              "ROUTINE:\n  addTerms(coeffs, vars, vars2=None)\n\nPURPOSE:\n  Add linear terms "
              "(vars2 omitted) or quadratic terms to the expression.\n\nARGUMENTS:\n  coeffs: "
              "A coefficient or a list of coefficients.\n  vars: A Var or a list of Vars.\n"
              "  vars2: A Var or a list of Vars (quadratic terms), or None.\n\nEXAMPLE:\n"
              "  quadexpr.addTerms([1.0, 2.0], [x, y], [y, z])\n"),
    VZ_METHOD("remove", m_remove,
              "ROUTINE:\n  remove(which)\n\nPURPOSE:\n  Remove a quadratic term by position, or "
              "every term of a variable.\n\nARGUMENTS:\n  which: An int position or a Var.\n\n"
              "EXAMPLE:\n  quadexpr.remove(x)\n"),
    VZ_METHOD("getValue", m_getValue,
              "ROUTINE:\n  getValue()\n\nPURPOSE:\n  Compute the value of the expression in the "
              "current solution.\n\nRETURN VALUE:\n  A float.\n\nEXAMPLE:\n  v = "
              "quadexpr.getValue()\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vz::expr
