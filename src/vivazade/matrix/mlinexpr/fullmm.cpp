// The element-by-element products A·x and x·A in the full state, for the
// products the compact state cannot hold: every element a new LinExpr whose
// terms pair one row or column of A with one column or row of the variable
// array, checked as the two-sequence constructor checks them.
#include <cmath>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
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

// A new LinExpr of the terms (coef[k], vars[k]): every coefficient finite,
// then every variable a Var, with the two-sequence constructor's errors.
PyObject *build(const double *coef, const std::vector<PyObject *> &vars) {
  for (size_t k = 0; k < vars.size(); ++k) {
    if (std::isnan(coef[k]) || std::isinf(coef[k]))
      return expr::invalid_argument("Coefficient is Nan or Inf");
  }
  for (PyObject *v : vars) {
    const int r = expr::is_var(v);
    if (r <= 0) return r < 0 ? nullptr : expr::invalid_argument("Second argument should be a list of Var");
  }
  Ref e(expr::linexpr_new());
  const Py_ssize_t n = static_cast<Py_ssize_t>(vars.size());
  return e && expr::lin_set_terms(e.get(), coef, vars.data(), n) ? e.release() : nullptr;
}

// The items of each row or column of a dense A as floats (Python's float()
// of each), converted at the line's first use and kept for its other
// elements.
class DenseLines {
 public:
  explicit DenseLines(Py_ssize_t count) : lines_(static_cast<size_t>(count)) {}
  // Line `i` of `count` items picked by `pick(k)`; null with the error.
  template <class Pick>
  const std::vector<double> *get(Py_ssize_t i, Py_ssize_t count, Pick pick) {
    Line &line = lines_[static_cast<size_t>(i)];
    if (line.ready) return &line.values;
    line.values.resize(static_cast<size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) {
      Ref f(PyNumber_Float(pick(k)));
      if (!f) return nullptr;
      line.values[static_cast<size_t>(k)] = PyFloat_AS_DOUBLE(f.get());
    }
    line.ready = true;
    return &line.values;
  }

 private:
  struct Line {
    bool ready = false;
    std::vector<double> values;
  };
  std::vector<Line> lines_;
};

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
  // The inner extents are compared element by element, as the constructor
  // compared its two sequences: an empty product raises nothing.
  const Py_ssize_t ncoef = right ? a.cols : a.rows, nvar = right ? v.rows : v.cols;
  DenseLines lines(right ? a.rows : a.cols);
  std::vector<PyObject *> vars;
  auto element = [&](Py_ssize_t line, Py_ssize_t other) -> PyObject * {
    if (ncoef != nvar) return expr::invalid_argument("Linear expression arguments of different length");
    const std::vector<double> *c = lines.get(line, ncoef, [&](Py_ssize_t k) {
      return right ? a.at(line, k) : a.at(k, line);
    });
    if (!c) return nullptr;
    vars.clear();
    for (Py_ssize_t k = 0; k < nvar; ++k) vars.push_back(right ? v.at(k, other) : v.at(other, k));
    return build(c->data(), vars);
  };
  if (right)
    return fill(cls, a.rows, v.cols, axes, [&](Py_ssize_t i, Py_ssize_t j) { return element(i, j); });
  return fill(cls, v.rows, a.cols, axes, [&](Py_ssize_t i, Py_ssize_t j) { return element(j, i); });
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
  std::vector<PyObject *> vars;
  auto element = [&](Py_ssize_t r, Py_ssize_t other) {
    vars.clear();
    for (int64_t k = beg[r]; k < beg[r + 1]; ++k) {
      const Py_ssize_t at = static_cast<Py_ssize_t>(ind[k]);
      vars.push_back(right ? v.at(at, other) : v.at(other, at));
    }
    return build(val.data() + beg[r], vars);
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
