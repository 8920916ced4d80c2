// MQuadExpr addition and subtraction: +=, +, the reflected +, -, the
// reflected - and -=, with the six workers of the compact and full paths.
// The linear part goes through the MLinExpr operators; quadratic terms are
// combined here.  A result of + shares no quad part and no cell with its
// operands; += copies what it takes from the operand.
#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/quadexpr.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"

#include <unordered_set>

namespace vz::matrix {

namespace {

// Adds and subtracts matrix quadratic expressions in two halves: the linear part _ndle goes
// through ordinary Python addition, the quadratic part through the storage in use. Compact storage
// is a list of (x, Q, y) triples in _quadparts, full storage an object array of QuadExpr cells in
// _qearr. iadd and add first call mqe_choose_path, which may switch the left operand to full, then
// sort the right operand by type and pick the worker for that state. Subtraction is addition of an
// operand scaled by -1.0.
Ref qearr_of(PyObject *self) { return Ref(PyObject_GetAttrString(self, "_qearr")); }
Ref parts_of(PyObject *self) { return Ref(PyObject_GetAttrString(self, "_quadparts")); }

// _ndle += other, the returned object stored back.
bool iadd_ndle(PyObject *self, PyObject *other) {
  Ref ndle = ndle_of(self);
  Ref sum(ndle ? PyNumber_InPlaceAdd(ndle.get(), other) : nullptr);
  // In-place addition may return an object other than its left operand; without this store self
  // would keep the old one.
  return sum && PyObject_SetAttrString(self, "_ndle", sum.get()) == 0;
}

// self._ndle + other as a new MLinExpr.
Ref ndle_plus(PyObject *self, PyObject *other) {
  Ref ndle = ndle_of(self);
  return ndle ? Ref(PyNumber_Add(ndle.get(), other)) : Ref();
}

// Returns 1 if there is at least one element, 0 for a size of 0 as with shape (0, 3), and -1 with
// a Python error set.
int has_elements(PyObject *obj) {
  Ref size(PyObject_GetAttrString(obj, "size"));
  return size ? PyObject_IsTrue(size.get()) : -1;
}

// A quad part of new objects: copies of x, Q and y.
Ref copied_part(PyObject *part) {
  Ref xQy[3];
  if (!unpack(part, xQy, 3)) return Ref();
  Ref xa = vararr_of(xQy[0].get());
  Ref x(xa ? construct(xa.get(), false) : nullptr);
  Ref Q = x ? coo_float64(xQy[1].get(), true) : Ref();
  Ref ya = Q ? vararr_of(xQy[2].get()) : Ref();
  Ref y(ya ? construct(ya.get(), false) : nullptr);
  return y ? Ref(PyTuple_Pack(3, x.get(), Q.get(), y.get())) : Ref();
}

// An object array of `cells` wrapped as numpy returns it: a bare QuadExpr
// (both operands 0-d) becomes a 0-d array.
Ref as_cell_array(Ref cells) {
  if (!cells || !expr::is_quadexpr(cells.get())) return cells;
  Ref object(PyUnicode_FromString("O"));
  return object ? np_call("array", {cells.get()}, {{"dtype", object.get()}}) : Ref();
}

// Adds the linear parts, then the quadratic parts if self has elements. A compact operand gives
// one copied triple to append; a full operand forces self into the full state, where two single
// cells are added.
bool iadd_compact_mqe(PyObject *self, PyObject *other) {
  Ref ondle = ndle_of(other);
  if (!ondle || !iadd_ndle(self, ondle.get())) return false;
  const int other_compact = mqe_is_compact(other);
  const int has = other_compact < 0 ? -1 : has_elements(self);
  if (has < 0) return false;
  if (other_compact) {
    // Merging leaves the operand with at most one part, so index 0 below is its whole quadratic
    // part. Its value stays the same.
    if (!mqe_concat(other)) return false;
    Ref parts = parts_of(other);
    const Py_ssize_t n = parts ? PyObject_Length(parts.get()) : -1;
    if (n < 0) return false;
    if (n == 0 || !has) return true;
    Ref part(PySequence_GetItem(parts.get(), 0));
    // The copy keeps later in-place changes of one expression from reaching the other, and lets e
    // += e append new objects.
    Ref copy = part ? copied_part(part.get()) : Ref();
    Ref xQy[3];
    if (!copy || !unpack(copy.get(), xQy, 3)) return false;
    // The copy's Q is a new float64 COO matrix already.
    return mqe_append_part(self, xQy[0].get(), xQy[1].get(), xQy[2].get(), false);
  }
  if (!mqe_convert_to_full(self)) return false;
  if (!has) return true;
  Ref mine = qearr_of(self), theirs = qearr_of(other);
  // Without arguments item() raises ValueError unless the array has exactly one element. It
  // returns the stored object itself, so adding to it changes the cell of self.
  Ref to = mine ? call_method(mine.get(), "item", {}) : Ref();
  Ref from = to && theirs ? call_method(theirs.get(), "item", {}) : Ref();
  if (!from) return false;
  if (!expr::is_quadexpr(to.get())) return not_quadexpr(to.get());
  if (!expr::is_quadexpr(from.get())) return not_quadexpr(from.get());
  return expr::quadexpr_add(to.get(), from.get(), nullptr) == 0;
}

// The cells of `arr` as a list in C order.
Ref cell_list(PyObject *arr) {
  Ref flat = call_method(arr, "ravel", {});
  return flat ? call_method(flat.get(), "tolist", {}) : Ref();
}

// Pairs the cells of self with the operand's cells, broadcast to the shape of self, and adds each
// pair in place. The shape of self cannot grow: an operand of shape (3,) fits a self of shape (2,
// 3), but not the reverse.
bool iadd_full_mqe(PyObject *self, PyObject *other) {
  if (!numpy()) return false;
  Ref ondle = ndle_of(other);
  if (!ondle || !iadd_ndle(self, ondle.get())) return false;
  const int other_compact = mqe_is_compact(other);
  if (other_compact < 0) return false;
  Ref theirs;
  if (other_compact) {
    Ref full = mqe_to_full(other);
    theirs = full ? qearr_of(full.get()) : Ref();
  } else {
    theirs = qearr_of(other);
  }
  Ref mine = theirs ? qearr_of(self) : Ref();
  Ref shape = mine ? shape_of(mine.get()) : Ref();
  Ref wide = shape ? np_call("broadcast_to", {theirs.get(), shape.get()}) : Ref();
  Ref to = wide ? cell_list(mine.get()) : Ref();
  Ref from = to ? cell_list(wide.get()) : Ref();
  if (!from || PyList_GET_SIZE(to.get()) != PyList_GET_SIZE(from.get())) {
    if (from) PyErr_SetString(PyExc_ValueError, "operand does not match the expression");
    return false;
  }
  const Py_ssize_t n = PyList_GET_SIZE(to.get());
  // An operand that holds cells of self (e += e, overlapping views) is read
  // from copies, so no cell is read after it has changed.
  std::unordered_set<PyObject *> own;
  for (Py_ssize_t i = 0; i < n; ++i) own.insert(PyList_GET_ITEM(to.get(), i));
  bool alias = false;
  // With to = [q0, q1] and from = [q0, q0], direct addition would double q0 and then add 2 q0 to
  // q1; the copies still hold the old q0.
  for (Py_ssize_t i = 0; i < n && !alias; ++i) alias = own.count(PyList_GET_ITEM(from.get(), i));
  // All pairs are checked, and copied where needed, before the first addition, so a wrong cell
  // type stops the call with no quadratic cell changed.
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *a = PyList_GET_ITEM(to.get(), i), *b = PyList_GET_ITEM(from.get(), i);
    if (!expr::is_quadexpr(a)) return not_quadexpr(a);
    if (!expr::is_quadexpr(b)) return not_quadexpr(b);
    if (alias) {
      PyObject *c = expr::quadexpr_construct(b);
      if (!c) return false;
      PyList_SetItem(from.get(), i, c);  // steals c, drops the reference to b
    }
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (expr::quadexpr_add(PyList_GET_ITEM(to.get(), i), PyList_GET_ITEM(from.get(), i),
                           nullptr) < 0)
      return false;
  }
  return true;
}

// The sum of the linear parts fixes the result's shape, and that shape decides whether the result
// may stay compact. A one-element self plus a vector of 3 gives shape (3,), which may call for
// full storage.
Ref add_compact_mlinexpr(PyObject *self, PyObject *other) {
  if (!numpy()) return Ref();
  Ref ndle = ndle_plus(self, other);
  Ref shape = ndle ? shape_of(ndle.get()) : Ref();
  const int small = shape ? mqe_allows_compact(shape.get()) : -1;
  if (small < 0) return Ref();
  if (small) {
    const int has = has_elements(ndle.get());
    Ref parts(has > 0 ? mqe_copy_quadparts(self).release()
                      : has == 0 ? PyList_New(0) : nullptr);
    return parts ? mqe_compact(nullptr, parts.get(), ndle.get()) : Ref();
  }
  // The quadratic part is gathered into one QuadExpr and each cell gets its own copy, since +=
  // later changes cells one by one.
  Ref common = mqe_extract_quadexpr(self);
  Ref qearr = common ? object_array(shape.get()) : Ref();
  ObjectWalk cells;
  if (!qearr || !cells.open(qearr.get())) return Ref();
  for (Py_ssize_t i = 0; i < cells.size(); ++i) {
    PyObject *c = expr::quadexpr_construct(common.get());
    if (!c) return Ref();
    swap_in(cells.next_slot(), c);
  }
  return mqe_full(nullptr, qearr.get(), ndle.get());
}

// Adding zeros of the result's shape broadcasts the cells and also makes a new QuadExpr for each.
// A self of shape (1,) plus a vector of 3 gives three separate cells.
Ref add_full_mlinexpr(PyObject *self, PyObject *other) {
  Ref ndle = ndle_plus(self, other);
  Ref shape = ndle ? shape_of(ndle.get()) : Ref();
  Ref zeros = shape ? np_call("zeros", {shape.get()}) : Ref();
  Ref mine = zeros ? qearr_of(self) : Ref();
  Ref cells = as_cell_array(Ref(mine ? PyNumber_Add(mine.get(), zeros.get()) : nullptr));
  return cells ? mqe_full(nullptr, cells.get(), ndle.get()) : Ref();
}

// Needs two cell arrays, so a compact operand is first expanded into a temporary full one; numpy
// then broadcasts and adds.
Ref add_full_mqe(PyObject *self, PyObject *other) {
  const int other_compact = mqe_is_compact(other);
  if (other_compact < 0) return Ref();
  Ref full = other_compact ? mqe_to_full(other) : Ref::borrow(other);
  Ref ondle = full ? ndle_of(full.get()) : Ref();
  Ref ndle = ondle ? ndle_plus(self, ondle.get()) : Ref();
  Ref mine = ndle ? qearr_of(self) : Ref();
  Ref theirs = mine ? qearr_of(full.get()) : Ref();
  Ref cells = as_cell_array(Ref(theirs ? PyNumber_Add(mine.get(), theirs.get()) : nullptr));
  return cells ? mqe_full(nullptr, cells.get(), ndle.get()) : Ref();
}

// Two compact operands are joined by putting their part lists together and merging. For a full
// operand a full copy of self goes to add_full_mqe, and self stays compact.
Ref add_compact_mqe(PyObject *self, PyObject *other) {
  const int other_compact = mqe_is_compact(other);
  if (other_compact < 0) return Ref();
  if (!other_compact) {
    Ref tmp = mqe_to_full(self);
    return tmp ? add_full_mqe(tmp.get(), other) : Ref();
  }
  Ref ondle = ndle_of(other);
  Ref ndle = ondle ? ndle_plus(self, ondle.get()) : Ref();
  Ref mine = ndle ? parts_of(self) : Ref();
  Ref theirs = mine ? parts_of(other) : Ref();
  // PySequence_List makes a new list, so the extension below does not lengthen the operand's own
  // _quadparts.
  Ref incoming(theirs ? PySequence_List(mine.get()) : nullptr);
  Ref more(incoming ? PySequence_List(theirs.get()) : nullptr);
  const int has = more ? has_elements(ndle.get()) : -1;
  // Both slice bounds are clipped to the list's length, so this appends at the end.
  if (has < 0 || PyList_SetSlice(incoming.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, more.get()) < 0)
    return Ref();
  const Py_ssize_t n = has ? PyList_GET_SIZE(incoming.get()) : 0;
  // A single part leaves nothing to merge, so it is copied explicitly to keep the result apart
  // from its operand; two or more are merged by mqe_concat.
  if (n <= 1) {
    Ref parts(PyList_New(0));
    if (!parts) return Ref();
    if (n == 1) {
      Ref copy = copied_part(PyList_GET_ITEM(incoming.get(), 0));
      if (!copy || PyList_Append(parts.get(), copy.get()) < 0) return Ref();
    }
    return mqe_compact(nullptr, parts.get(), ndle.get());
  }
  Ref ret = mqe_compact(nullptr, incoming.get(), ndle.get());
  return ret && mqe_concat(ret.get()) ? ret : Ref();
}

int is_global(PyObject *o, PyObject *key) { return expr::is_instance(o, key); }

// Changes self and returns a new reference to it. In the chain of type tests r is 1 for a match, 0
// for none and -1 for an error, and a nonzero r skips the tests after it. Linear operands touch
// _ndle alone.
PyObject *iadd(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return nullptr;
  const int compact = mqe_choose_path(self);
  if (compact < 0) return nullptr;
  const expr::Names &n = expr::names();
  int r = is_global(other, n.Var);
  if (r == 0) r = expr::is_linexpr(other);
  if (r == 0) r = is_global(other, n.MLinExpr);
  if (r == 0) r = is_ndarray(other);
  if (r == 0) r = is_sparse(other);
  if (r) return r > 0 && iadd_ndle(self, other) ? Py_NewRef(self) : nullptr;
  if (expr::is_quadexpr(other)) {
    // The wrapped operand is an MQuadExpr, so the nested call takes the branch below and goes no
    // deeper.
    Ref wrapped(PyObject_CallMethod(reinterpret_cast<PyObject *>(mquadexpr_type()),
                                    "_from_quad_expr", "(O)", other));
    return wrapped ? iadd(self, wrapped.get()) : nullptr;
  }
  if ((r = is_global(other, n.MQuadExpr))) {
    if (r < 0) return nullptr;
    const bool ok = compact ? iadd_compact_mqe(self, other) : iadd_full_mqe(self, other);
    return ok ? Py_NewRef(self) : nullptr;
  }
  if ((r = expr::is_scalar(other))) return r > 0 && iadd_ndle(self, other) ? Py_NewRef(self) : nullptr;
  Py_RETURN_NOTIMPLEMENTED;
}

// Keeps the value of both operands, though mqe_choose_path may switch the storage of self. Matrix
// operands need the workers because broadcasting can enlarge the result; scalars and single
// expressions have no shape, so a copy followed by += is enough.
PyObject *add(PyObject *self, PyObject *other) {
  if (!numpy() || !scipy_sparse()) return nullptr;
  const int compact = mqe_choose_path(self);
  if (compact < 0) return nullptr;
  const expr::Names &n = expr::names();
  int r = is_global(other, n.MLinExpr);
  if (r == 0) r = is_global(other, n.MVar);
  if (r == 0) r = is_ndarray(other);
  if (r == 0) r = is_sparse(other);
  if (r) {
    if (r < 0) return nullptr;
    return (compact ? add_compact_mlinexpr(self, other) : add_full_mlinexpr(self, other))
        .release();
  }
  r = expr::is_scalar(other);
  if (r == 0) r = is_global(other, n.Var);
  if (r == 0) r = expr::is_linexpr(other) || expr::is_quadexpr(other);
  if (r) {
    Ref ret = r > 0 ? mqe_copy(self) : Ref();
    return ret ? PyNumber_InPlaceAdd(ret.get(), other) : nullptr;
  }
  if ((r = is_global(other, n.MQuadExpr))) {
    if (r < 0) return nullptr;
    return (compact ? add_compact_mqe(self, other) : add_full_mqe(self, other)).release();
  }
  Py_RETURN_NOTIMPLEMENTED;
}

// -1.0 * obj, the float on the left.
Ref negated(PyObject *obj) {
  Ref minus(PyFloat_FromDouble(-1.0));
  return minus ? Ref(PyNumber_Multiply(minus.get(), obj)) : Ref();
}

// K is both the index into kNames and the case of the switch, so the two must keep the same order.
// Cases 2 to 5 go through Python's number protocol, which dispatches on the type of the scaled
// operand.
template <int K>
PyObject *op_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const char *const kNames[] = {"__iadd__", "__add__", "__radd__",
                                       "__sub__",  "__rsub__", "__isub__"};
  static const Signature sig(kNames[K], {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *other = a[1];
  switch (K) {
    case 0:
      return iadd(self, other);
    case 1:
      return add(self, other);
    case 2:
      return PyNumber_Add(self, other);
    case 3: {
      Ref neg = negated(other);
      return neg ? PyNumber_Add(self, neg.get()) : nullptr;
    }
    // Computes other - self as (-1.0 * self) + other: with self = x*y + 3 and other = 5 this gives
    // -x*y + 2.
    case 4: {
      Ref neg = negated(self);
      return neg ? PyNumber_Add(neg.get(), other) : nullptr;
    }
    default: {
      Ref neg = negated(other);
      return neg ? PyNumber_InPlaceAdd(self, neg.get()) : nullptr;
    }
  }
}

constexpr char kIaddC[] = "_iadd_compact_mquadexpr", kIaddF[] = "_iadd_full_mquadexpr",
               kAddFL[] = "_add_full_mlinexpr", kAddCQ[] = "_add_compact_mquadexpr",
               kAddFQ[] = "_add_full_mquadexpr", kAddCL[] = "_add_compact_mlinexpr";

// The extra parentheses around the two-argument templates keep the macro from splitting them at
// the comma.
PyMethodDef kDefs[] = {
    VZ_METHOD("__iadd__", op_m<0>, nullptr),
    VZ_METHOD(kIaddC, (in_place_m<iadd_compact_mqe, kIaddC>), nullptr),
    VZ_METHOD(kIaddF, (in_place_m<iadd_full_mqe, kIaddF>), nullptr),
    VZ_METHOD("__add__", op_m<1>, nullptr),
    VZ_METHOD(kAddFL, (building_m<add_full_mlinexpr, kAddFL>), nullptr),
    VZ_METHOD(kAddCQ, (building_m<add_compact_mqe, kAddCQ>), nullptr),
    VZ_METHOD(kAddFQ, (building_m<add_full_mqe, kAddFQ>), nullptr),
    VZ_METHOD(kAddCL, (building_m<add_compact_mlinexpr, kAddCL>), nullptr),
    VZ_METHOD("__radd__", op_m<2>, nullptr),
    VZ_METHOD("__sub__", op_m<3>, nullptr),
    VZ_METHOD("__rsub__", op_m<4>, nullptr),
    VZ_METHOD("__isub__", op_m<5>, nullptr),
};

}  // namespace

PyMethodDef *mqe_add_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
