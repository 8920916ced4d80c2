// QuadExpr term maintenance: _normalize, addTerms, remove, getValue.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <algorithm>

#include "expr/coeffsum.hpp"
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

// Adds the float coefficients of the terms from `i` on whose pair of handle
// objects was met before and whose merged term sums floats in `sums`; stops
// at the first other term and gives its position (`n` at the end).  The
// slots of the pairs a few terms ahead are loaded early: the probes are the
// loop's only scattered reads.  It runs no code, so the lists' item arrays
// stay put until it stops.
Py_ssize_t sum_repeats(PyObject *coeffs, PyObject *vars1, PyObject *vars2, Py_ssize_t i,
                       Py_ssize_t n, const PairIndex &seen, double *sums, const char *plain) {
  constexpr Py_ssize_t kAhead = 8;
  PyObject *const *c = &PyList_GET_ITEM(coeffs, 0);
  PyObject *const *v1 = &PyList_GET_ITEM(vars1, 0);
  PyObject *const *v2 = &PyList_GET_ITEM(vars2, 0);
  const Py_ssize_t ahead = n - kAhead;
  for (; i < n; ++i) {
    if (i < ahead) seen.prefetch(v1[i + kAhead], v2[i + kAhead]);
    PyObject *ci = c[i];
    if (!PyFloat_CheckExact(ci)) break;
    const uint32_t *at = seen.find(v1[i], v2[i]);
    if (!at || !plain[*at]) break;
    sums[*at] += PyFloat_AS_DOUBLE(ci);
  }
  return i;
}

// The three term lists of a flat QuadExpr, held: code run while a term is
// merged (a field read, a coefficient's own +) may replace or change them,
// so their common length is read afresh after it.
struct TermLists {
  Ref c, v1, v2;
  Py_ssize_t size() const {
    return std::min({PyList_GET_SIZE(c.get()), PyList_GET_SIZE(v1.get()),
                     PyList_GET_SIZE(v2.get())});
  }
};

// The merge of _normalize: one term per pair of variables (by their keys,
// either order), in the order of first occurrence, its coefficients summed
// from left to right.  The sums of float coefficients sit in a compact
// array of their own; a term whose coefficients are not all floats goes
// through its CoeffSum.
class PairMerge {
 public:
  bool merge(const TermLists &l);
  // The merged terms whose coefficient is nonzero, as three new lists.
  bool collect(Ref &nc, Ref &n1, Ref &n2) const;

 private:
  struct Term {
    Ref v1, v2;  // oriented: the smaller index state first
    CoeffSum coef;
  };
  bool place(PyObject *a, PyObject *b, PyObject *c);
  bool add_coefficient(uint32_t at, PyObject *c);

  std::vector<Term> merged_;
  std::vector<double> sums_;  // a term's running float sum while `plain_`
  std::vector<char> plain_;   // 1 while a term of two or more floats sums in `sums_`
  FlatMap<uint64_t, uint32_t, FastHash, true> first_;
  VarIds ids_;
  // The merged term of a pair of handle objects met before, by identity:
  // one probe for a repeated pair.
  PairIndex seen_;
};

bool PairMerge::merge(const TermLists &l) {
  Py_ssize_t n = l.size();
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The common term (a repeated pair whose sum is a float, a float
    // coefficient) in a tight loop over the lists' items.
    i = sum_repeats(l.c.get(), l.v1.get(), l.v2.get(), i, n, seen_, sums_.data(),
                    plain_.data());
    if (i >= n) break;
    PyObject *a = PyList_GET_ITEM(l.v1.get(), i);
    PyObject *b = PyList_GET_ITEM(l.v2.get(), i);
    PyObject *c = PyList_GET_ITEM(l.c.get(), i);
    if (const uint32_t *known = seen_.find(a, b)) {
      if (plain_[*known] && PyFloat_CheckExact(c)) {
        sums_[*known] += PyFloat_AS_DOUBLE(c);
        continue;
      }
    }
    if (!place(a, b, c)) return false;
    n = l.size();
  }
  for (size_t k = 0; k < merged_.size(); ++k)
    if (plain_[k]) merged_[k].coef.set_float_sum(sums_[k]);
  return true;
}

// Finds or starts the merged term of the pair (a, b) and adds `c` to it.
bool PairMerge::place(PyObject *a, PyObject *b, PyObject *c) {
  long long ia = ids_.find(a), ib = ids_.find(b);
  Ref held[3];  // the term as read, kept while a field read runs code
  if (ia < 0 || ib < 0) {
    held[0] = Ref::borrow(a);
    held[1] = Ref::borrow(b);
    held[2] = Ref::borrow(c);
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
  seen_.insert(a, b, at);
  if (!fresh) return add_coefficient(at, c);
  if (swap) std::swap(a, b);
  merged_.push_back(Term{Ref::borrow(a), Ref::borrow(b), CoeffSum(c)});
  sums_.push_back(0.0);
  plain_.push_back(0);
  return true;
}

bool PairMerge::add_coefficient(uint32_t at, PyObject *c) {
  if (plain_[at] && PyFloat_CheckExact(c)) {
    sums_[at] += PyFloat_AS_DOUBLE(c);
    return true;
  }
  if (!plain_[at] && merged_[at].coef.is_float() && PyFloat_CheckExact(c)) {
    // A float term's second coefficient: the sum goes on in `sums_`, from
    // left to right as before.
    plain_[at] = 1;
    sums_[at] = merged_[at].coef.float_sum() + PyFloat_AS_DOUBLE(c);
    return true;
  }
  if (plain_[at]) {  // back into the term's own sum before a non-float
    plain_[at] = 0;
    merged_[at].coef.set_float_sum(sums_[at]);
  }
  Ref hold = Ref::borrow(c);  // its own + may run code
  return merged_[at].coef.add(c);
}

bool PairMerge::collect(Ref &nc, Ref &n1, Ref &n2) const {
  // Which merged terms stay (a coefficient's own comparison may run code),
  // then the three lists at their exact sizes.
  std::vector<char> keep(merged_.size());
  Py_ssize_t kept = 0;
  for (size_t k = 0; k < merged_.size(); ++k) {
    int nz = merged_[k].coef.nonzero();
    if (nz < 0) return false;
    keep[k] = static_cast<char>(nz);
    kept += nz;
  }
  nc.reset(PyList_New(kept));
  n1.reset(PyList_New(kept));
  n2.reset(PyList_New(kept));
  if (!nc || !n1 || !n2) return false;
  Py_ssize_t j = 0;
  for (size_t k = 0; k < merged_.size(); ++k) {
    if (!keep[k]) continue;
    const Term &t = merged_[k];
    PyObject *c = t.coef.value();
    if (!c) return false;
    PyList_SET_ITEM(nc.get(), j, c);
    PyList_SET_ITEM(n1.get(), j, t.v1.newref());
    PyList_SET_ITEM(n2.get(), j, t.v2.newref());
    ++j;
  }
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
  QuadExprObject *q = Q(self);
  const TermLists lists{Ref::borrow(q->coeffs), Ref::borrow(q->vars1), Ref::borrow(q->vars2)};
  PairMerge merge;
  Ref nc, n1, n2;
  if (!merge.merge(lists) || !merge.collect(nc, n1, n2)) return nullptr;
  Py_XSETREF(q->coeffs, nc.release());
  Py_XSETREF(q->vars1, n1.release());
  Py_XSETREF(q->vars2, n2.release());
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
  QuadExprObject *q = Q(self);
  if (!vars2 || vars2 == Py_None) {
    Ref lin = Ref::borrow(q->lin);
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
    Ref f(PyNumber_Float(coeffs));
    if (!f) return nullptr;
    const double d = PyFloat_AS_DOUBLE(f.get());
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
    Py_ssize_t n = PyList_GET_SIZE(q->coeffs);
    if (PyList_Append(q->coeffs, f.get()) < 0) return nullptr;
    if (PyList_Append(q->vars1, vars) < 0 || PyList_Append(q->vars2, vars2) < 0) {
      PyList_SetSlice(q->coeffs, n, PY_SSIZE_T_MAX, nullptr);
      PyList_SetSlice(q->vars1, n, PY_SSIZE_T_MAX, nullptr);
      return nullptr;
    }
    return none();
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
  Ref conv(PyList_New(n));
  if (!conv) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *f = PyNumber_Float(PyList_GET_ITEM(lc.get(), i));
    if (!f) return nullptr;
    PyList_SET_ITEM(conv.get(), i, f);
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    const double d = PyFloat_AS_DOUBLE(PyList_GET_ITEM(conv.get(), i));
    if (std::isnan(d) || std::isinf(d)) return invalid_argument("Coefficient is Nan or Inf");
  }
  if (!quadexpr_check(self)) return nullptr;
  return extend_terms({q->coeffs, q->vars1, q->vars2}, {conv.get(), l1.get(), l2.get()}) < 0
             ? nullptr
             : none();
}

PyObject *m_remove(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !flatten_by_lookup(self)) return nullptr;
  PyObject *which = a[0];
  QuadExprObject *q = Q(self);
  if (PyLong_Check(which)) {
    Py_ssize_t i = PyLong_AsSsize_t(which);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(q->coeffs);
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
      return nullptr;
    }
    if (PyList_SetSlice(q->coeffs, i, i + 1, nullptr) < 0 ||
        PyList_SetSlice(q->vars1, i, i + 1, nullptr) < 0 ||
        PyList_SetSlice(q->vars2, i, i + 1, nullptr) < 0)
      return nullptr;
    return none();
  }
  int r = is_var(which);
  if (r < 0) return nullptr;
  if (!r) return none();
  Ref C(PyList_GetSlice(q->coeffs, 0, PY_SSIZE_T_MAX));
  Ref V1 = C ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref V2 = V1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref nc(PyList_New(0)), n1(PyList_New(0)), n2(PyList_New(0));
  if (!V2 || !nc || !n1 || !n2) return nullptr;
  const Py_ssize_t n = std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                                 PyList_GET_SIZE(V2.get())});
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v1 = PyList_GET_ITEM(V1.get(), i), *v2 = PyList_GET_ITEM(V2.get(), i);
    bool drop = false;
    for (PyObject *v : {v1, v2}) {
      Ref same(PyObject_CallMethodOneArg(v, names().sameAs, which));
      if (!same) return nullptr;
      int t = PyObject_IsTrue(same.get());
      if (t < 0) return nullptr;
      if (t) {
        drop = true;
        break;
      }
    }
    if (drop) continue;
    if (PyList_Append(nc.get(), PyList_GET_ITEM(C.get(), i)) < 0 ||
        PyList_Append(n1.get(), v1) < 0 || PyList_Append(n2.get(), v2) < 0)
      return nullptr;
  }
  Py_XSETREF(q->coeffs, nc.release());
  Py_XSETREF(q->vars1, n1.release());
  Py_XSETREF(q->vars2, n2.release());
  PyObject *remove_name = interned("remove");
  if (!remove_name) return nullptr;
  Ref lin = Ref::borrow(q->lin);
  Ref res(PyObject_CallMethodOneArg(lin.get(), remove_name, which));
  return res ? none() : nullptr;
}

PyObject *m_getValue(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getValue", {});
  if (!sig.bind(args, nargs, kw) || !flatten_by_lookup(self)) return nullptr;
  QuadExprObject *q = Q(self);
  Ref C(PyList_GetSlice(q->coeffs, 0, PY_SSIZE_T_MAX));
  Ref V1 = C ? Ref(PyList_GetSlice(q->vars1, 0, PY_SSIZE_T_MAX)) : Ref();
  Ref V2 = V1 ? Ref(PyList_GetSlice(q->vars2, 0, PY_SSIZE_T_MAX)) : Ref();
  if (!V2) return nullptr;
  PyObject *getvalue = interned("getValue");
  if (!getvalue) return nullptr;
  Ref lin = Ref::borrow(q->lin);
  Ref value(PyObject_CallMethodNoArgs(lin.get(), getvalue));
  if (!value) return nullptr;
  const Py_ssize_t n = std::min({PyList_GET_SIZE(C.get()), PyList_GET_SIZE(V1.get()),
                                 PyList_GET_SIZE(V2.get())});
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref x1(PyObject_GetAttr(PyList_GET_ITEM(V1.get(), i), names().x));
    Ref x2 = x1 ? Ref(PyObject_GetAttr(PyList_GET_ITEM(V2.get(), i), names().x)) : Ref();
    if (!x2) return nullptr;
    Ref p1(PyNumber_Multiply(PyList_GET_ITEM(C.get(), i), x1.get()));
    Ref p2 = p1 ? Ref(PyNumber_Multiply(p1.get(), x2.get())) : Ref();
    if (!p2) return nullptr;
    value.reset(PyNumber_Add(value.get(), p2.get()));
    if (!value) return nullptr;
  }
  return value.release();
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
