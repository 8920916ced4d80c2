// The element-by-element products A·x and x·A in the full state, for the
// products the compact state cannot hold: every element a new LinExpr made
// by the two-sequence constructor from one row or column of A and one column
// or row of the variable array.
#include <vector>

#include "expr/linexpr.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "toolkit/args.hpp"

namespace vz::matrix {

namespace {

// numpy.expand_dims(arr, axis).
Ref expand(PyObject *arr, int axis) {
  Ref ax(PyLong_FromLong(axis));
  return ax ? np_call("expand_dims", {arr, ax.get()}) : Ref();
}

int ndim_of(PyObject *arr) {
  Ref nd(PyObject_GetAttrString(arr, "ndim"));
  const long n = nd ? PyLong_AsLong(nd.get()) : -1;
  return static_cast<int>(n);
}

// A two-dimensional object array read into row-major borrowed pointers.
struct Grid {
  Ref arr;
  std::vector<PyObject *> cells;
  Py_ssize_t rows = 0, cols = 0;
  bool open(PyObject *a) {
    arr = Ref::borrow(a);
    Ref shape(PyObject_GetAttrString(a, "shape"));
    if (!shape) return false;
    rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 0));
    cols = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 1));
    ObjectWalk walk;
    if (PyErr_Occurred() || !walk.open(a)) return false;
    arr = Ref::borrow(a);
    cells.resize(static_cast<size_t>(walk.size()));
    for (auto &c : cells) c = walk.next();
    return true;
  }
  PyObject *at(Py_ssize_t i, Py_ssize_t j) const { return cells[static_cast<size_t>(i * cols + j)]; }
};

// The product array of shape (m, n) filled by `make(i, j)` (new LinExpr or
// null), squeezed over `axes`, wrapped by cls.
template <class Make>
Ref fill(PyObject *cls, Py_ssize_t m, Py_ssize_t n, std::vector<int> axes, Make make) {
  Ref shape(Py_BuildValue("(nn)", m, n));
  Ref object(shape ? PyUnicode_FromString("O") : nullptr);
  Ref ret = object ? np_call("empty", {shape.get()}, {{"dtype", object.get()}}) : Ref();
  ObjectWalk walk;
  if (!ret || !walk.open(ret.get())) return Ref();
  for (Py_ssize_t i = 0; i < m; ++i) {
    for (Py_ssize_t j = 0; j < n; ++j) {
      PyObject *e = make(i, j);
      if (!e) return Ref();
      swap_in(walk.next_slot(), e);
    }
  }
  if (!axes.empty()) {
    Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(axes.size())));
    if (!tuple) return Ref();
    for (size_t k = 0; k < axes.size(); ++k)
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), PyLong_FromLong(axes[k]));
    if (!(ret = np_call("squeeze", {ret.get(), tuple.get()}))) return Ref();
  }
  return mle_full(cls, ret.get());
}

// A new list of `count` borrowed items picked by `pick(k)`.
template <class Pick>
PyObject *list_of(Py_ssize_t count, Pick pick) {
  PyObject *list = PyList_New(count);
  for (Py_ssize_t k = 0; list && k < count; ++k) PyList_SET_ITEM(list, k, Py_NewRef(pick(k)));
  return list;
}

PyObject *build(PyObject *coeffs, PyObject *vars) {
  Ref c(coeffs), v(vars);
  return c && v ? expr::linexpr_construct(c.get(), v.get()) : nullptr;
}

// The dense members: `right` is A·x, else x·A.
Ref dense(PyObject *cls, PyObject *A, PyObject *x, bool right) {
  Ref vararr = vararr_of(x);
  if (!vararr) return Ref();
  Ref mat = Ref::borrow(A);
  std::vector<int> axes;
  const int and_ = ndim_of(A), vnd = ndim_of(vararr.get());
  if (and_ < 0 || vnd < 0) return Ref();
  if (right) {
    if (and_ == 1 && (axes.push_back(0), !(mat = expand(A, 0)))) return Ref();
    if (vnd == 1 && (axes.push_back(1), !(vararr = expand(vararr.get(), 1)))) return Ref();
  } else {
    if (vnd == 1 && (axes.push_back(0), !(vararr = expand(vararr.get(), 0)))) return Ref();
    if (and_ == 1 && (axes.push_back(1), !(mat = expand(A, 1)))) return Ref();
  }
  Ref object(PyUnicode_FromString("O"));
  Ref cells = object ? np_call("asarray", {mat.get()}, {{"dtype", object.get()}}) : Ref();
  Grid a, v;
  if (!cells || !a.open(cells.get()) || !v.open(vararr.get())) return Ref();
  if (right)
    return fill(cls, a.rows, v.cols, axes, [&](Py_ssize_t i, Py_ssize_t j) {
      return build(list_of(a.cols, [&](Py_ssize_t k) { return a.at(i, k); }),
                   list_of(v.rows, [&](Py_ssize_t k) { return v.at(k, j); }));
    });
  return fill(cls, v.rows, a.cols, axes, [&](Py_ssize_t i, Py_ssize_t j) {
    return build(list_of(a.rows, [&](Py_ssize_t k) { return a.at(k, j); }),
                 list_of(v.cols, [&](Py_ssize_t k) { return v.at(i, k); }));
  });
}

// The sparse members: CSR rows of A (right) or sorted CSC columns (left).
Ref sparse(PyObject *cls, PyObject *A, PyObject *x, bool right) {
  PyObject *sp = scipy_sparse();
  Ref conv(sp ? PyObject_GetAttrString(sp, right ? "csr_matrix" : "csc_matrix") : nullptr);
  Ref f64(conv ? PyUnicode_FromString("float64") : nullptr);
  Ref args(f64 ? PyTuple_Pack(1, A) : nullptr);
  Ref kw(args ? Py_BuildValue("{sOsO}", "dtype", f64.get(), "copy", Py_False) : nullptr);
  Ref mat(kw ? PyObject_Call(conv.get(), args.get(), kw.get()) : nullptr);
  if (!mat) return Ref();
  if (!right) {
    Ref sorted(PyObject_GetAttrString(mat.get(), "has_sorted_indices"));
    const int ok = sorted ? PyObject_IsTrue(sorted.get()) : -1;
    if (ok < 0) return Ref();
    if (!ok && !(mat = Ref(PyObject_CallMethod(mat.get(), "sorted_indices", nullptr))))
      return Ref();
  }
  Ref vararr = vararr_of(x);
  const int vnd = vararr ? ndim_of(vararr.get()) : -1;
  if (vnd < 0) return Ref();
  std::vector<int> axes;
  if (vnd == 1 && (axes.push_back(right ? 1 : 0), !(vararr = expand(vararr.get(), right ? 1 : 0))))
    return Ref();
  Ref shape(PyObject_GetAttrString(mat.get(), "shape"));
  Ref data(shape ? PyObject_GetAttrString(mat.get(), "data") : nullptr);
  Ref indptr(data ? PyObject_GetAttrString(mat.get(), "indptr") : nullptr);
  Ref indices(indptr ? PyObject_GetAttrString(mat.get(), "indices") : nullptr);
  Floats val;
  IndexArray beg, ind;
  Grid v;
  if (!indices || !val.open(data.get()) || !beg.open(indptr.get()) ||
      !ind.open(indices.get()) || !v.open(vararr.get()))
    return Ref();
  const Py_ssize_t outer = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), right ? 0 : 1));
  const Py_ssize_t inner = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), right ? 1 : 0));
  if (PyErr_Occurred()) return Ref();
  const Py_ssize_t vinner = right ? v.rows : v.cols;
  if (inner != vinner) {
    PyErr_SetString(PyExc_ValueError, "Mismatching inner dimensions");
    return Ref();
  }
  if (!check_compressed(beg, ind, val.n, outer, inner)) return Ref();
  // The coefficient list of each row (column) of A, made once.
  std::vector<Ref> coefs(static_cast<size_t>(outer));
  for (Py_ssize_t r = 0; r < outer; ++r) {
    const int64_t s = beg[r], e = beg[r + 1];
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(e - s));
    if (!list) return Ref();
    for (int64_t k = s; k < e; ++k) {
      PyObject *f = PyFloat_FromDouble(val.data()[k]);
      if (!f) return Py_DECREF(list), Ref();
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k - s), f);
    }
    coefs[static_cast<size_t>(r)] = Ref(list);
  }
  auto element = [&](Py_ssize_t r, Py_ssize_t other) {
    const int64_t s = beg[r];
    // The constructor makes lists of its own: the row's list serves every element.
    return build(coefs[static_cast<size_t>(r)].newref(), list_of(static_cast<Py_ssize_t>(beg[r + 1] - s), [&](Py_ssize_t k) {
                   const Py_ssize_t at = static_cast<Py_ssize_t>(ind[s + k]);
                   return right ? v.at(at, other) : v.at(other, at);
                 }));
  };
  if (right)
    return fill(cls, outer, v.cols, axes, [&](Py_ssize_t i, Py_ssize_t j) { return element(i, j); });
  return fill(cls, v.rows, outer, axes, [&](Py_ssize_t i, Py_ssize_t j) { return element(j, i); });
}

constexpr const char *kRightParams[] = {"cls", "A", "x"};
constexpr const char *kLeftParams[] = {"cls", "x", "A"};

template <bool Right, bool Dense>
PyObject *builder_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(
      Right ? (Dense ? "_from_matmul_right_ndarray" : "_from_matmul_right_spmatrix")
            : (Dense ? "_from_matmul_left_ndarray" : "_from_matmul_left_spmatrix"),
      Right ? kRightParams : kLeftParams);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  PyObject *A = Right ? a[1] : a[2], *x = Right ? a[2] : a[1];
  return (Dense ? dense(a[0], A, x, Right) : sparse(a[0], A, x, Right)).release();
}

PyMethodDef kDefs[] = {
    VZ_METHOD("_from_matmul_right_ndarray", (builder_m<true, true>), nullptr),
    VZ_METHOD("_from_matmul_right_spmatrix", (builder_m<true, false>), nullptr),
    VZ_METHOD("_from_matmul_left_ndarray", (builder_m<false, true>), nullptr),
    VZ_METHOD("_from_matmul_left_spmatrix", (builder_m<false, false>), nullptr),
};

}  // namespace

PyMethodDef *mle_fullmm_defs(Py_ssize_t *n) {
  *n = static_cast<Py_ssize_t>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

}  // namespace vz::matrix
