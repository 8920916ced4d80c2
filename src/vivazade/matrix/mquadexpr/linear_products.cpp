// The products of MLinExpr whose result is an MQuadExpr: element-wise `*`
// with an MVar, Var, LinExpr or MLinExpr, and `@` with an MVar or MLinExpr
// (reflected: an MVar on the left).  Compact methods make at most one quad
// part from the merged part matrices; full methods take numpy's
// object-array product and split each cell into its quadratic and linear
// parts (`_split_lin_quad`).
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/quadexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mlinexpr/cells.hpp"
#include "matrix/mlinexpr/ops.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/shape.hpp"
#include "toolkit/args.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix {

namespace {

PyObject *not_implemented() { Py_RETURN_NOTIMPLEMENTED; }
PyObject *mqe_cls() { return reinterpret_cast<PyObject *>(mquadexpr_type()); }
PyObject *mle_cls() { return reinterpret_cast<PyObject *>(mlinexpr_type()); }

// A null type counts as no match, so the caller falls through to its next test. Otherwise the
// result is 1, 0 or -1, the last with a Python error set.
int is_instance(PyObject *o, PyTypeObject *t) {
  return t ? PyObject_IsInstance(o, reinterpret_cast<PyObject *>(t)) : 0;
}

// `prod` as an array: a single product object comes back in a 0-d array.
Ref as_array(PyObject *prod) {
  const int nd = is_ndarray(prod);
  // An array passes through as the same object, so split_lin_quad later changes prod itself and
  // not a copy. A negative answer is a failed test and gives null.
  if (nd) return nd > 0 ? Ref::borrow(prod) : Ref();
  return zero_d(prod);
}

// A method call by name, so it can run Python code. Callers must hold their own reference to e
// across it.
bool normalized(PyObject *e) { return bool(call_method(e, "_normalize", {})); }

// _split_lin_quad: a new LinExpr array of mixarr's shape with each cell's
// linear part (taken out of its QuadExpr, which keeps an empty one, or the
// LinExpr itself); mixarr left holding only QuadExpr with empty linear parts.
Ref split_lin_quad(PyObject *mixarr) {
  Ref shape = attr_of(mixarr, "shape");
  Ref learr = shape ? object_array(shape.get()) : Ref();
  ObjectWalk mix, out;
  if (!learr || !mix.open(mixarr) || !out.open(learr.get())) return Ref();
  // The slots are gathered before a cell is replaced. Both walks advance together, so cells[i] and
  // lins[i] stand for the same position.
  std::vector<PyObject **> cells, lins;
  for (Py_ssize_t i = 0; i < mix.size(); ++i) {
    cells.push_back(mix.next_slot());
    lins.push_back(out.next_slot());
  }
  CollectorPause paused;  // copied and new expressions, no cycles
  for (size_t i = 0; i < cells.size(); ++i) {
    // Holds the expression through the _normalize call and through the replacement of its slot
    // below.
    Ref cell = Ref::borrow(*cells[i]);
    if (expr::is_quadexpr(cell.get())) {
      // Flattening and normalising come before the linear part is read, so that the terms moved
      // out are the final ones. The state is checked again because _normalize is a method call
      // made in between.
      if (!expr::quadexpr_check(cell.get()) || !expr::quadexpr_flatten(cell.get()) ||
          !normalized(cell.get()) || !expr::quadexpr_check(cell.get()))
        return Ref();
      // The linear part's terms go to a new LinExpr; the cell keeps it emptied.
      PyObject *lin = expr::quad_lin(cell.get());
      Ref part(expr::linexpr_flatten(lin) ? expr::linexpr_new() : nullptr);
      // The terms must be assigned before the reset, or they would be lost. For a cell x*y + 2x +
      // 3, the new LinExpr gets 2x + 3 and the cell keeps x*y with an empty linear part.
      if (!part || !expr::lin_assign(part.get(), lin) || !expr::lin_reset(lin)) return Ref();
      swap_in(lins[i], part.release());
    } else if (expr::is_linexpr(cell.get())) {
      PyObject *empty = normalized(cell.get()) ? expr::quadexpr_construct(nullptr) : nullptr;
      if (!empty) return Ref();
      // The LinExpr moves over as the same object, with a new reference for its new slot, and an
      // empty QuadExpr takes its place in mixarr. A cell 2x + 3 thus gives 2x + 3 on the linear
      // side and no quadratic terms.
      swap_in(lins[i], Py_NewRef(cell.get()));
      swap_in(cells[i], empty);
    } else {
      PyErr_Format(PyExc_TypeError, "%.200s is neither a QuadExpr nor a LinExpr",
                   Py_TYPE(cell.get())->tp_name);
      return Ref();
    }
  }
  return learr;
}

// The full MQuadExpr of a product array (or a single product).
PyObject *from_products(PyObject *prod, bool single_quad_as_is) {
  // mul_full asks for this shortcut, which hands a lone QuadExpr over with its linear part still
  // inside. matmul_full does not, so its lone result is put in a 0-d array and split like the
  // rest.
  if (single_quad_as_is && expr::is_quadexpr(prod))
    return mqe_from_quad_expr(mqe_cls(), prod).release();
  Ref mix = as_array(prod);
  Ref learr = mix ? split_lin_quad(mix.get()) : Ref();
  Ref ndle = learr ? mle_full(nullptr, learr.get()) : Ref();
  // mix was rewritten in place by the split, so it now holds the quadratic cells that go with the
  // linear ones in ndle. The split therefore has to run before this call.
  return ndle ? mqe_full(nullptr, mix.get(), ndle.get()).release() : nullptr;
}

// Gives the object array that numpy multiplies: the variables of an MVar or the LinExpr cells of
// an MLinExpr. Anything that is not an MLinExpr is handled as an MVar, so callers convert a Var or
// LinExpr first.
Ref cells_of_operand(PyObject *other) {
  const int mle = is_instance(other, mlinexpr_type());
  if (mle < 0) return Ref();
  if (!mle) return vararr_of(other);
  const int compact = mle_is_compact(other);
  if (compact < 0) return Ref();
  // A compact operand is replaced by what mle_to_full returns, because _learr is read from the
  // full form. matmul_full instead calls mle_convert_to_full on the operand itself.
  Ref full = compact ? mle_to_full(other) : Ref::borrow(other);
  return full ? attr_of(full.get(), "_learr") : Ref();
}

// _mul_full_mlinexpr_mvar: full self times an MVar or MLinExpr.
PyObject *mul_full(PyObject *self, PyObject *other) {
  Ref arr = cells_of_operand(other);
  Ref learr = arr ? attr_of(self, "_learr") : Ref();
  if (!learr) return nullptr;
  Ref prod;
  {
    // The pause covers just numpy's product, which creates an expression per result cell. It ends
    // with this block, and split_lin_quad starts its own.
    CollectorPause paused;
    prod.reset(PyNumber_Multiply(learr.get(), arr.get()));
  }
  return prod ? from_products(prod.get(), true) : nullptr;
}

// The shape must be a real tuple, since the unchecked tuple macros are used here. That is why
// product_shape tests the type of its result.
std::vector<Py_ssize_t> extents(PyObject *shape) {
  std::vector<Py_ssize_t> out;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(shape); ++i)
    out.push_back(PyLong_AsSsize_t(PyTuple_GET_ITEM(shape, i)));
  return out;
}

// An empty shape has no extents and gives false, so a 0-d result counts as one entry and not as
// empty.
bool has_zero(PyObject *shape) {
  for (Py_ssize_t d : extents(shape)) {
    if (d == 0) return true;
  }
  return false;
}

// The shape rule of `left @ right` and the operands' shapes.
Ref product_shape(PyObject *left, PyObject *right, Ref &ls, Ref &rs) {
  // ls and rs are filled for the caller even though just the result shape is returned. They keep
  // the order left, right, whichever of the two is self.
  ls = attr_of(left, "shape");
  rs = ls ? attr_of(right, "shape") : Ref();
  if (!rs) return Ref();
  Ref res = matmul_shape(ls.get(), rs.get(), true);
  if (res && !PyTuple_Check(res.get())) {
    PyErr_SetString(PyExc_TypeError, "_matmul_shape gave no tuple");
    return Ref();
  }
  return res;
}

// Whether the inner extent or the result is empty.
bool empty_product(PyObject *ls, PyObject *rs, PyObject *res) {
  // The result alone does not show an empty inner extent: (2, 0) @ (0, 3) has shape (2, 3), yet
  // each entry is a sum over nothing. Both shapes need at least one dimension here, because back()
  // and front() are undefined on an empty vector.
  return extents(ls).back() == 0 || extents(rs).front() == 0 || has_zero(res);
}

Ref mqe_zero(PyObject *shape) { return mqe_zeros(nullptr, shape); }

// MVar(y._vararr.reshape(-1))
Ref flat_mvar(PyObject *y) {
  Ref arr = vararr_of(y);
  // With -1 numpy works out the length itself, so a (2, 3) array becomes 6 variables in one
  // dimension.
  Ref minus(arr ? PyLong_FromLong(-1) : nullptr);
  Ref flat = minus ? call_method(arr.get(), "reshape", {minus.get()}) : Ref();
  return flat ? Ref(construct(flat.get(), false)) : Ref();
}

// Full products with an MVar (either side) or an MLinExpr (self on the left).
PyObject *matmul_full(PyObject *self, PyObject *other, bool reflected) {
  // Needs a full self, since _learr is read below. Callers with a compact one convert it first.
  Ref ls, rs;
  PyObject *left = reflected ? other : self, *right = reflected ? self : other;
  Ref res = product_shape(left, right, ls, rs);
  if (!res) return nullptr;
  // Empty products are answered before the operand is converted or numpy is called, with zeros of
  // the result's shape.
  if (empty_product(ls.get(), rs.get(), res.get())) return mqe_zero(res.get()).release();
  const int mle = is_instance(other, mlinexpr_type());
  if (mle < 0) return nullptr;
  if (mle) {
    // The size warning applies when both operands are linear expressions, not to a product with an
    // MVar. A false return abandons the product before the operand is converted.
    if (!warn_if_large(extents(ls.get()), extents(rs.get()))) return nullptr;
    const int compact = mle_is_compact(other);
    // This changes the representation of the caller's operand in place; _learr is read from that
    // same object afterwards.
    if (compact < 0 || (compact && !mle_convert_to_full(other))) return nullptr;
  }
  Ref arr = mle ? attr_of(other, "_learr") : vararr_of(other);
  Ref learr = arr ? attr_of(self, "_learr") : Ref();
  if (!learr) return nullptr;
  Ref prod;
  {
    CollectorPause paused;
    // Matrix multiplication does not commute, so the reflected case must put the operand's array
    // on the left.
    prod.reset(reflected ? PyNumber_MatrixMultiply(arr.get(), learr.get())
                         : PyNumber_MatrixMultiply(learr.get(), arr.get()));
  }
  return prod ? from_products(prod.get(), false) : nullptr;
}

// Compact self with an MVar y: one quad part (y flattened, A, x) and the
// linear part b·y (or y·b).
PyObject *matmul_compact_mvar(PyObject *self, PyObject *y, bool reflected) {
  Ref ls, rs;
  Ref res = product_shape(reflected ? y : self, reflected ? self : y, ls, rs);
  // The shape of the result decides the path, not that of the operands. A failed shape gives -1,
  // which leaves tmp null below and so returns the error.
  const int compact = res ? mqe_cls_allows_compact(mqe_cls(), res.get()) : -1;
  if (compact <= 0) {
    // When the result may not be compact, the product is made from the full form that mle_to_full
    // returns, and matmul_full works out the shapes again.
    Ref tmp = compact == 0 ? mle_to_full(self) : Ref();
    return tmp ? matmul_full(tmp.get(), y, reflected) : nullptr;
  }
  if (has_zero(res.get())) return mqe_zero(res.get()).release();
  Ref axb = mle_extract_axb(self);
  if (!axb) return nullptr;
  // These are borrowed from axb, which must stay alive until the end of the function. A is None
  // when self has no variable terms.
  PyObject *A = PyTuple_GET_ITEM(axb.get(), 0), *x = PyTuple_GET_ITEM(axb.get(), 1),
           *b = PyTuple_GET_ITEM(axb.get(), 2);
  // Only the constant b contributes to the linear part, and this is the one step where the
  // direction matters. It runs even when A is None, and the result then has an empty list of quad
  // parts.
  Ref ndle(reflected ? PyNumber_MatrixMultiply(y, b) : PyNumber_MatrixMultiply(b, y));
  Ref parts(ndle ? PyList_New(0) : nullptr);
  if (!parts) return nullptr;
  if (A != Py_None) {
    Ref yf = flat_mvar(y);
    // The sum of y_i (A x)_i is y'Ax, so A serves untransposed, with rows for y and columns for x.
    // With A = [[2, 0], [0, 3]] this is 2 y0 x0 + 3 y1 x1, the same for both directions.
    Ref Q = yf ? coo_float64(A, true) : Ref();
    // The part gets its own copy of x, apart from the vector held by self.
    Ref x2 = Q ? call_method(x, "copy", {}) : Ref();
    Ref part(x2 ? PyTuple_Pack(3, yf.get(), Q.get(), x2.get()) : nullptr);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return nullptr;
  }
  return mqe_compact(nullptr, parts.get(), ndle.get()).release();
}

// csr_matrix(M) for a product of a constant array with a part matrix.
Ref csr_of(PyObject *M) {
  // A one-dimensional array of n numbers becomes a 1 by n matrix here. This turns a product such
  // as b @ C into the single coefficient row that a linear part needs.
  PyObject *sp = scipy_sparse();
  Ref csr(sp ? PyObject_GetAttrString(sp, "csr_matrix") : nullptr);
  return csr ? Ref(PyObject_CallOneArg(csr.get(), M)) : Ref();
}

// Two compact expressions: x'A'C y + (b·C) y + (d'A) x + b·d.
PyObject *matmul_compact_compact(PyObject *self, PyObject *ndle, PyObject *res) {
  // Callers settle the shape first. The checks on compactness are made in matmul_compact_mle,
  // while the direct method entry comes here without them.
  if (has_zero(res)) return mqe_zero(res).release();
  Ref l = mle_extract_axb(self);
  Ref r = l ? mle_extract_axb(ndle) : Ref();
  if (!r) return nullptr;
  PyObject *A = PyTuple_GET_ITEM(l.get(), 0), *x = PyTuple_GET_ITEM(l.get(), 1),
           *b = PyTuple_GET_ITEM(l.get(), 2);
  PyObject *C = PyTuple_GET_ITEM(r.get(), 0), *y = PyTuple_GET_ITEM(r.get(), 1),
           *d = PyTuple_GET_ITEM(r.get(), 2);
  // With A = 2, b = 3, C = 4 and d = 5, (2x + 3)(4y + 5) gives b·d = 15 here, then 12 y from b·C,
  // 10 x from d'A and 8 xy from A'C.
  Ref bd(PyNumber_MatrixMultiply(b, d));
  // The product of two vectors is a numpy scalar, and asarray makes it a 0-d array that can serve
  // as the constant.
  Ref b_out = bd ? np_call("asarray", {bd.get()}) : Ref();
  Ref parts(b_out ? PyList_New(0) : nullptr);
  if (!parts) return nullptr;
  // Without variable terms on the right there is no b·C y. The quadratic part is skipped too, as
  // it needs both matrices.
  if (C != Py_None) {
    Ref bC(PyNumber_MatrixMultiply(b, C));
    Ref M = bC ? csr_of(bC.get()) : Ref();
    Ref part(M ? PyTuple_Pack(2, M.get(), y) : nullptr);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return nullptr;
  }
  if (A != Py_None) {
    // For a one-dimensional d the transpose is d itself. For a column it gives the row needed to
    // multiply A from the left.
    Ref dT = attr_of(d, "T");
    Ref dA(dT ? PyNumber_MatrixMultiply(dT.get(), A) : nullptr);
    Ref M = dA ? csr_of(dA.get()) : Ref();
    Ref part(M ? PyTuple_Pack(2, M.get(), x) : nullptr);
    if (!part || PyList_Append(parts.get(), part.get()) < 0) return nullptr;
  }
  // parts holds zero, one or two (matrix, variables) pairs. With none the linear part is the
  // constant b·d alone.
  Ref lin = mle_compact(nullptr, parts.get(), b_out.get());
  Ref quad(lin ? PyList_New(0) : nullptr);
  if (!quad) return nullptr;
  if (A != Py_None && C != Py_None) {
    Ref AT = attr_of(A, "T");
    // For A of m by p and C of m by q this is p by q, with rows for x and columns for y. The part
    // must therefore be packed in the order x, Q, y.
    Ref ATC(AT ? PyNumber_MatrixMultiply(AT.get(), C) : nullptr);
    Ref Q = ATC ? coo_float64(ATC.get(), false) : Ref();
    Ref part(Q ? PyTuple_Pack(3, x, Q.get(), y) : nullptr);
    if (!part || PyList_Append(quad.get(), part.get()) < 0) return nullptr;
  }
  return mqe_compact(nullptr, quad.get(), lin.get()).release();
}

// _matmul_compact_mlinexpr
PyObject *matmul_compact_mle(PyObject *self, PyObject *ndle) {
  Ref ls, rs;
  Ref res = product_shape(self, ndle, ls, rs);
  const int other = res ? mle_is_compact(ndle) : -1;
  // The compact path needs both a compact ndle and a result shape that allows it. A 0 or -1 from
  // the first test is carried on without asking the second.
  const int compact = other > 0 ? mqe_cls_allows_compact(mqe_cls(), res.get()) : other;
  if (compact < 0) return nullptr;
  // self is converted in place here, unlike in matmul_compact_mvar. If ndle is still compact,
  // matmul_full converts it as well.
  if (!compact) return mle_convert_to_full(self) ? matmul_full(self, ndle, false) : nullptr;
  return matmul_compact_compact(self, ndle, res.get());
}

// 1 for an MVar, 2 for a Var, 3 for a LinExpr, 4 for an MLinExpr, 0 else.
int operand_kind(PyObject *o) {
  int r = is_instance(o, mvar_type());
  // Covers both outcomes: 1 is the kind of an MVar and -1 is an error, which callers must test
  // before comparing kinds.
  if (r) return r;
  if ((r = is_var(o))) return r < 0 ? -1 : 2;
  if (expr::is_linexpr(o)) return 3;
  r = is_instance(o, mlinexpr_type());
  return r <= 0 ? r : 4;
}

// The values index kNames and kArgs, so the three lists must keep the same order. kRFMvar is 8,
// the last of nine entries.
enum Method {
  kSplit, kMulFull, kCMvar, kFMvar, kCMle, kCMleC, kFMle, kRCMvar, kRFMvar
};
constexpr const char *kNames[] = {"_split_lin_quad",
                                  "_mul_full_mlinexpr_mvar",
                                  "_matmul_compact_mvar",
                                  "_matmul_full_mvar",
                                  "_matmul_compact_mlinexpr",
                                  "_matmul_compact_mlinexpr_compact",
                                  "_matmul_full_mlinexpr",
                                  "_rmatmul_compact_mvar",
                                  "_rmatmul_full_mvar"};
constexpr const char *kArgs[] = {"mixarr", "other", "y", "y", "ndle", "ndle", "ndle", "y", "y"};

// Bound apart from the others because it takes the array alone, with no self. The array passed in
// is changed as split_lin_quad describes.
PyObject *split_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(kNames[kSplit], {kArgs[kSplit]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return split_lin_quad(a[0]).release();
}

template <Method K>
PyObject *method_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static_assert(K != kSplit, "_split_lin_quad is bound by split_m");
  // Each instantiation has its own static signature, built on first use from the names at index K.
  static const Signature sig(kNames[K], {"self", kArgs[K]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  switch (K) {
    case kSplit: break;
    case kMulFull: return mul_full(a[0], a[1]);
    case kCMvar: return matmul_compact_mvar(a[0], a[1], false);
    case kRCMvar: return matmul_compact_mvar(a[0], a[1], true);
    case kFMvar: case kFMle: return matmul_full(a[0], a[1], false);
    case kRFMvar: return matmul_full(a[0], a[1], true);
    case kCMle: return matmul_compact_mle(a[0], a[1]);
    // The direct entry works out the shape itself, which matmul_compact_mle would otherwise have
    // done. This also rejects operands whose shapes do not match.
    case kCMleC: {
      Ref ls, rs;
      Ref res = product_shape(a[0], a[1], ls, rs);
      return res ? matmul_compact_compact(a[0], a[1], res.get()) : nullptr;
    }
  }
  return nullptr;
}

PyMethodDef kDefs[] = {
    VZ_METHOD(kNames[kMulFull], method_m<kMulFull>, nullptr),
    VZ_METHOD(kNames[kCMvar], method_m<kCMvar>, nullptr),
    VZ_METHOD(kNames[kFMvar], method_m<kFMvar>, nullptr),
    VZ_METHOD(kNames[kCMle], method_m<kCMle>, nullptr),
    VZ_METHOD(kNames[kCMleC], method_m<kCMleC>, nullptr),
    VZ_METHOD(kNames[kFMle], method_m<kFMle>, nullptr),
    VZ_METHOD(kNames[kRCMvar], method_m<kRCMvar>, nullptr),
    VZ_METHOD(kNames[kRFMvar], method_m<kRFMvar>, nullptr),
};
// Kept out of kDefs so that mle_split_def can hand it out by itself.
PyMethodDef kSplitDef = VZ_METHOD(kNames[kSplit], split_m, nullptr);

}  // namespace

PyObject *mle_to_quad(PyObject *cls, PyObject *self) {
  // The exact type takes the direct route. Another class, such as a subclass, is asked through its
  // own _from_mlinexpr, so an override takes effect.
  if (cls == reinterpret_cast<PyObject *>(mquadexpr_type())) return mqe_from_mlinexpr(cls, self, false).release();
  return call_method(cls, "_from_mlinexpr", {self}).release();
}

PyObject *mle_quad_mul(PyObject *self, PyObject *other, bool compact) {
  const int kind = operand_kind(other);
  // An unknown operand gives NotImplemented, which lets Python try the other operand's reflected
  // method. An error gives null instead.
  if (kind <= 0) return kind < 0 ? nullptr : not_implemented();
  Ref full = compact ? mle_to_full(self) : Ref::borrow(self);
  Ref operand = Ref::borrow(other);
  // A Var and a LinExpr are wrapped so that mul_full meets just an MVar or MLinExpr. Kinds 1 and 4
  // go through as they are, and nothing is wrapped if self could not be made full.
  if (full && kind == 2) {
    operand = mvar_fromlist(other);
  } else if (full && kind == 3) {
    operand = mle_from_linexpr(mle_cls(), other);
  }
  return operand && full ? mul_full(full.get(), operand.get()) : nullptr;
}

PyObject *mle_quad_matmul(PyObject *self, PyObject *other, bool compact, bool reflected) {
  const int kind = operand_kind(other);
  if (kind < 0) return nullptr;
  if (kind == 1) {
    return compact ? matmul_compact_mvar(self, other, reflected)
                   : matmul_full(self, other, reflected);
  }
  // An MLinExpr is accepted on the right only. A reflected call with one, and a Var or LinExpr on
  // either side, ends in NotImplemented.
  if (kind == 4 && !reflected) {
    return compact ? matmul_compact_mle(self, other) : matmul_full(self, other, false);
  }
  return not_implemented();
}

PyMethodDef *mle_quad_defs(Py_ssize_t *n) {
  *n = sizeof(kDefs) / sizeof(kDefs[0]);
  // The table is static and has no terminating null entry, so callers must go by the count in n.
  return kDefs;
}

PyMethodDef *mle_split_def() { return &kSplitDef; }

}  // namespace vz::matrix
