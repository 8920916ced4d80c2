// The term lists addMQConstr and setMObjective hand to the library: c' xc
// as indices and coefficients, xL' Q xR as triples.
#include <cmath>

#include "matrix/modelling/modelling.hpp"
#include "matrix/mvar/mvar.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/errors.hpp"

namespace vz::matrix::modelling {

namespace {

// A numeric array whose values float64 holds as float() gives them.
int numeric_array(PyObject *c) {
  const int nd = is_ndarray(c);
  if (nd <= 0) return nd;
  Ref dt(PyObject_GetAttrString(c, "dtype"));
  Ref kind = dt ? Ref(PyObject_GetAttrString(dt.get(), "kind")) : Ref();
  if (!kind) return -1;
  const char *k = PyUnicode_AsUTF8(kind.get());
  if (!k) return -1;
  return k[0] != '\0' && std::string("biuf").find(k[0]) != std::string::npos;
}

// The coefficients c[0..n) as doubles: a numeric array read through its
// buffer, anything else item by item with float().
bool coefficients(PyObject *c, int n, double *out) {
  const int numeric = numeric_array(c);
  if (numeric < 0) return false;
  if (numeric) {
    Vec v;
    if (!v.open(c, "float64")) return false;
    for (int k = 0; k < n; ++k) out[k] = v.data<const double>()[k];
    return true;
  }
  for (int k = 0; k < n; ++k) {
    Ref at(PyLong_FromLong(k));
    Ref item = at ? Ref(PyObject_GetItem(c, at.get())) : Ref();
    if (!item || !model::construct::py_float(item.get(), &out[k])) return false;
  }
  return true;
}

// len(shape) and shape[0] of an object's `shape`.
bool shape_of(PyObject *obj, Py_ssize_t *ndim, Ref &shape) {
  shape.reset(PyObject_GetAttrString(obj, "shape"));
  *ndim = shape ? PyObject_Length(shape.get()) : -1;
  return *ndim >= 0;
}

bool first_extent(PyObject *shape, int *out) {
  Ref e(PySequence_GetItem(shape, 0));
  return e && count32(e.get(), out);
}

// Q as a dense float64 matrix over one vector on both sides (xL and xR of
// the same variables, in increasing order): its upper triangle read from
// the array's storage, each product once -- Q_ii, and Q_ij + Q_ji summed as
// the library merges a product met twice -- zeros left out.  The triples
// are then those the library would keep of the whole matrix, in the same
// order, without the scipy matrix or the second half.  False (nothing
// raised) where Q is no such array.
bool dense_square_terms(PyObject *Q, const XStates &ls, const XStates &rs, QuadTerms &out) {
  if (is_ndarray(Q) <= 0 || ls.n != rs.n || ls.idx != rs.idx || !ls.increasing()) {
    vz::clear_expected(PyExc_Exception);
    return false;
  }
  Py_buffer view;
  if (PyObject_GetBuffer(Q, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
    vz::clear_expected(PyExc_Exception);
    return false;
  }
  const char *f = view.format ? view.format : "B";
  if (*f == '<' || *f == '=' || *f == '@') ++f;
  const Py_ssize_t n = ls.n;
  bool fits = view.ndim == 2 && view.itemsize == 8 && f[0] == 'd' && f[1] == '\0' && view.shape[0] == n &&
              view.shape[1] == n;
  if (fits) {
    // (finite, and zero in (i, j) only where zero in (j, i): otherwise the
    // library keeps a product as it first meets it, which may be (j, i))
    const double *q = static_cast<const double *>(view.buf);
    int64_t count = 0;
    for (Py_ssize_t i = 0; i < n && fits; ++i) {
      fits = std::isfinite(q[i * n + i]);
      if (q[i * n + i] != 0.0) ++count;
      for (Py_ssize_t j = i + 1; j < n; ++j) {
        const double a = q[i * n + j], b = q[j * n + i];
        if (!std::isfinite(a) || !std::isfinite(b) || (a == 0.0) != (b == 0.0)) fits = false;
        count += a + b != 0.0;
      }
    }
    int m = 0;
    fits = fits && nonzeros32(count, &m) && out.row.alloc(m) && out.col.alloc(m) && out.val.alloc(m);
    if (fits) {
      int k = 0;
      for (Py_ssize_t i = 0; i < n; ++i)
        for (Py_ssize_t j = i; j < n; ++j) {
          const double v = i == j ? q[i * n + i] : q[i * n + j] + q[j * n + i];
          if (v == 0.0) continue;
          out.row[k] = ls.idx[static_cast<size_t>(i)];
          out.col[k] = ls.idx[static_cast<size_t>(j)];
          out.val[k++] = v;
        }
      out.n = m;
      out.increasing = true;
    }
  }
  PyBuffer_Release(&view);
  return fits || PyErr_Occurred();
}

}  // namespace

bool linear_terms(PyObject *self, PyObject *cmodel, PyObject *c, PyObject *xc,
                  LinearTerms &out) {
  Py_ssize_t ndim;
  Ref cshape;
  if (!shape_of(c, &ndim, cshape)) return false;
  if (ndim != 1) {
    raise_velrix(-1, "'c' argument must be a 1-D array");
    return false;
  }
  Ref x = create_x(self, xc);
  XStates xs;
  if (!x || !xs.read(x.get(), cmodel)) return false;
  int len_x, len_c;
  Py_ssize_t xlen;
  if (!mvar_len(x.get(), &xlen)) return false;
  Ref xl(PyLong_FromSsize_t(xlen));
  if (!xl || !count32(xl.get(), &len_x) || !first_extent(cshape.get(), &len_c)) return false;
  if (len_x != len_c) {
    raise_velrix(-1, "Incompatible 'c' argument length");
    return false;
  }
  if (!out.ind.alloc(len_x) || !out.val.alloc(len_x)) return false;
  for (int k = 0; k < len_x; ++k) out.ind[k] = xs.idx[static_cast<size_t>(k)];
  if (!coefficients(c, len_x, out.val.get())) return false;
  for (int k = 0; k < len_x && out.bad < 0; ++k)
    if (!(std::fabs(out.val[k]) < 1e100)) out.bad = k;
  out.n = len_x;
  VRXclean2(&out.n, out.ind.get(), out.val.get());
  return true;
}

bool quad_terms(PyObject *self, PyObject *cmodel, PyObject *Q, PyObject *xL, PyObject *xR,
                QuadTerms &out) {
  Ref l = create_x(self, xL);
  Ref r = l ? create_x(self, xR) : Ref();
  if (r && is_ndarray(Q) > 0) {
    XStates ls, rs;
    if (ls.read(l.get(), cmodel) && rs.read(r.get(), cmodel) && dense_square_terms(Q, ls, rs, out))
      return !PyErr_Occurred();
    // the general way below raises what there is to raise, when it is ordinary
    if (!vz::clear_expected(PyExc_Exception)) return false;
  }
  PyObject *sparse = r ? scipy_sparse() : nullptr;
  Ref f64 = sparse ? Ref(PyUnicode_FromString("float64")) : Ref();
  Ref coo = f64 ? call_method(sparse, "coo_matrix", {Q}, {{"dtype", f64.get()}, {"copy", Py_False}})
                : Ref();
  if (!coo) return false;
  Py_ssize_t ndim, nl, nr;
  Ref qshape;
  int mq, nq;
  if (!shape_of(coo.get(), &ndim, qshape)) return false;
  Ref e1(PySequence_GetItem(qshape.get(), 1));
  if (!e1 || !first_extent(qshape.get(), &mq) || !count32(e1.get(), &nq) ||
      !mvar_len(l.get(), &nl) || !mvar_len(r.get(), &nr))
    return false;
  if (mq != nl || nq != nr) {
    raise_velrix(-1, "Q and x dimensions do not match");
    return false;
  }
  Ref nnz_obj(PyObject_GetAttrString(coo.get(), "nnz"));
  const long long nnz = nnz_obj ? PyLong_AsLongLong(nnz_obj.get()) : -1;
  if (nnz == -1 && PyErr_Occurred()) return false;
  if (nnz <= 0) return true;
  int count;
  if (!nonzeros32(nnz, &count)) return false;
  IndexArray rows, cols;
  Floats vals;
  {
    Ref ro(PyObject_GetAttrString(coo.get(), "row"));
    Ref co = ro ? Ref(PyObject_GetAttrString(coo.get(), "col")) : Ref();
    Ref da = co ? Ref(PyObject_GetAttrString(coo.get(), "data")) : Ref();
    if (!da || !rows.open(ro.get()) || !cols.open(co.get()) || !vals.open(da.get())) return false;
  }
  XStates ls, rs;
  if (!ls.read(l.get(), cmodel) || !rs.read(r.get(), cmodel)) return false;
  if (rows.size() < count || cols.size() < count || vals.n < count) {
    PyErr_SetString(PyExc_IndexError, "matrix index arrays shorter than its entry count");
    return false;
  }
  out.increasing = ls.increasing() && rs.increasing();
  if (!out.row.alloc(count) || !out.col.alloc(count) || !out.val.alloc(count)) return false;
  for (int k = 0; k < count; ++k) {
    const int64_t i = rows[k], j = cols[k];
    if (i < 0 || i >= nl || j < 0 || j >= nr) {
      PyErr_Format(PyExc_IndexError, "matrix entry (%lld, %lld) outside its %zd x %zd shape",
                   static_cast<long long>(i), static_cast<long long>(j), nl, nr);
      return false;
    }
    out.row[k] = ls.idx[static_cast<size_t>(i)];
    out.col[k] = rs.idx[static_cast<size_t>(j)];
    out.val[k] = vals.data()[k];
    if (out.bad_row < 0 && !(std::fabs(out.val[k]) < 1e100)) {
      out.bad_row = i;
      out.bad_col = j;
    }
  }
  out.n = count;
  return true;
}

void note_bad_term(const LinearTerms &lin, const QuadTerms &quad) {
  if (lin.bad >= 0)
    add_note_format("c[%d]", lin.bad);
  else if (quad.bad_row >= 0)
    add_note_format("Q[%lld, %lld]", static_cast<long long>(quad.bad_row),
                    static_cast<long long>(quad.bad_col));
}

}  // namespace vz::matrix::modelling
