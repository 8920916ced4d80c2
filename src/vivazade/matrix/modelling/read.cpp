// Model.getA (the linear constraint matrix, CSR, written by the library
// straight into the arrays the matrix owns) and Model.getQ (the quadratic
// objective, COO).
#include <climits>

#include "matrix/modelling/modelling.hpp"
#include "model/life/model.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix::modelling {

namespace {

// A model attribute read as Python reads `model.<name>`, as a count.
bool count_attr(PyObject *self, const char *name, long long *out) {
  // A result of -1 can be a real value or a failure, so the pending exception decides which it is.
  Ref v(PyObject_GetAttrString(self, name));
  *out = v ? PyLong_AsLongLong(v.get()) : -1;
  return !(*out == -1 && PyErr_Occurred());
}

// The row count is a long long in Python terms but an int in the library calls: 2147483647 passes,
// 2147483648 raises OverflowError.
bool fits32(long long v, int *out) {
  if (v > INT_MAX || v < INT_MIN) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

PyObject *geta_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getA", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  PyObject *sparse = scipy_sparse();
  if (!numpy() || !sparse) return nullptr;
  // Runs before the counts are read, so that they and the rows fetched below describe the same
  // updated model.
  Ref up(PyObject_CallMethod(self, "update", nullptr));
  if (!up) return nullptr;
  long long rows_ll, cols, nnz_ll;
  int rows, nnz;
  if (!count_attr(self, "numConstrs", &rows_ll) || !count_attr(self, "numVars", &cols) ||
      !count_attr(self, "numNzs", &nnz_ll) || !fits32(rows_ll, &rows) ||
      !nonzeros32(nnz_ll, &nnz))
    return nullptr;
  Ref i32(PyUnicode_FromString("int32")), f64(PyUnicode_FromString("float64"));
  Ref nbeg(PyLong_FromLong(static_cast<long>(rows) + 1)), nnz_obj(PyLong_FromLong(nnz));
  if (!i32 || !f64 || !nbeg || !nnz_obj) return nullptr;
  // The row starts have rows + 1 entries and begin as zeros, so a model without nonzeros already
  // has a valid CSR matrix and needs no library call. The other two arrays can start unfilled
  // because the library writes them.
  Ref beg = np_call("zeros", {nbeg.get()}, {{"dtype", i32.get()}});
  Ref ind = beg ? np_call("empty", {nnz_obj.get()}, {{"dtype", i32.get()}}) : Ref();
  Ref val = ind ? np_call("empty", {nnz_obj.get()}, {{"dtype", f64.get()}}) : Ref();
  Buffer bb, bi, bv;
  // The buffers are opened writable, and the library fills numpy's own memory through them. This
  // is why the dtypes must be exactly int32 and float64, matching the int and double pointers
  // passed below.
  if (!val || !bb.open(beg.get(), true) || !bi.open(ind.get(), true) || !bv.open(val.get(), true))
    return nullptr;
  if (nnz > 0) {
    model::construct::Live lv;
    if (!model_ptr(self, lv)) return nullptr;
    int written = 0;
    // The rows can hold no more entries than the library's own NumNZs (all
    // rows); only when that exceeds the arrays is the count of these rows
    // asked first: a larger one would not fit them.
    int bound = 0;
    // A failed attribute read also leads to the counting call, since the bound is then unknown.
    // With arrays for 8 entries, a bound of 8 goes straight to the fetch, while 10 asks for the
    // count first.
    if (VRXgetintattr(lv.m, "NumNZs", &bound) != 0 || bound > nnz) {
      if (const int rc = VRXgetconstrs(lv.m, &written, nullptr, nullptr, nullptr, 0, rows))
        return raise_velrix(rc, self);
      if (written > nnz)
        return raise_velrix(VRX_ERROR_INTERNAL, "Constraint matrix larger than NumNZs");
    }
    if (const int rc = VRXgetconstrs(lv.m, &written, static_cast<int *>(bb.data()),
                                     static_cast<int *>(bi.data()),
                                     static_cast<double *>(bv.data()), 0, rows))
      return raise_velrix(rc, self);
    // Row i spans beg[i] to beg[i + 1], so the last row needs this closing entry. Two rows of 2
    // and 3 entries have starts 0 and 2, and 5 is stored here.
    static_cast<int *>(bb.data())[rows] = written;
  }
  Ref shape(Py_BuildValue("(iL)", rows, cols));
  Ref triple = shape ? Ref(PyTuple_Pack(3, val.get(), ind.get(), beg.get())) : Ref();
  // With copy false, scipy is asked to use these arrays as they are, so the matrix can keep the
  // memory the library wrote to.
  return triple ? call_method(sparse, "csr_matrix", {triple.get()},
                              {{"shape", shape.get()}, {"copy", Py_False}})
                      .release()
                : nullptr;
}

// A list of the first n entries of a C array.
template <class T, class Make>
Ref list_of(const T *p, int n, Make make) {
  // Each item's reference passes to the list. If one cannot be made, the partly filled list is
  // dropped and a null Ref returned, which the caller's chained conditions carry to the end.
  Ref out(PyList_New(n));
  if (!out) return out;
  for (int k = 0; k < n; ++k) {
    PyObject *o = make(p[k]);
    if (!o) return Ref();
    PyList_SET_ITEM(out.get(), k, o);
  }
  return out;
}

// Unlike getA, this does not call update first, so it reads the objective as the model currently
// holds it.
PyObject *getq_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getQ", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  PyObject *sparse = scipy_sparse();
  if (!numpy() || !sparse) return nullptr;
  long long cols, q_ll;
  int q;
  if (!count_attr(self, "numVars", &cols) || !count_attr(self, "numQNZs", &q_ll) ||
      !nonzeros32(q_ll, &q))
    return nullptr;
  Buf<int> qrow, qcol;
  Buf<double> qval;
  if (!qrow.alloc(q) || !qcol.alloc(q) || !qval.alloc(q)) return nullptr;
  model::construct::Live lv;
  if (!model_ptr(self, lv)) return nullptr;
  int count = 0;
  // Null arrays ask for the count alone. It is compared with the allocated size before the second
  // call, which would otherwise write past the buffers if the library held more terms than numQNZs
  // reported.
  if (const int rc = VRXgetq(lv.m, &count, nullptr, nullptr, nullptr))
    return raise_velrix(rc, self);
  if (count > q) return raise_velrix(VRX_ERROR_INTERNAL, "Quadratic objective larger than NumQNZs");
  if (const int rc = VRXgetq(lv.m, &count, qrow.get(), qcol.get(), qval.get()))
    return raise_velrix(rc, self);
  Ref vals = list_of(qval.get(), q, PyFloat_FromDouble);
  Ref rows = vals ? list_of(qrow.get(), q, [](int v) { return PyLong_FromLong(v); }) : Ref();
  Ref colsl = rows ? list_of(qcol.get(), q, [](int v) { return PyLong_FromLong(v); }) : Ref();
  // The lists now hold the values, so the C buffers are freed before scipy builds its own arrays,
  // which keeps the peak memory down.
  qrow.reset();
  qcol.reset();
  qval.reset();
  // coo_matrix expects (data, (row, col)), hence the nested tuples. The shape is numVars on both
  // sides, so variables without a quadratic term still have their row and column.
  Ref ij = colsl ? Ref(PyTuple_Pack(2, rows.get(), colsl.get())) : Ref();
  Ref pair = ij ? Ref(PyTuple_Pack(2, vals.get(), ij.get())) : Ref();
  Ref shape = pair ? Ref(Py_BuildValue("(LL)", cols, cols)) : Ref();
  return shape ? call_method(sparse, "coo_matrix", {pair.get()}, {{"shape", shape.get()}}).release()
               : nullptr;
}

PyMethodDef g_geta = VZ_METHOD("getA", geta_m, docs::getA);
PyMethodDef g_getq = VZ_METHOD("getQ", getq_m, nullptr);

}  // namespace

PyMethodDef *geta_def() { return &g_geta; }
PyMethodDef *getq_def() { return &g_getq; }

}  // namespace vz::matrix::modelling
