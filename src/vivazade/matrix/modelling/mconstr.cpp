// Model.addMConstr: the rows of A x (sense) b, one library call per row with
// that row's stored entries, the handles made after the last row (or, when
// a row fails, for the rows before it, then the error).
#include <algorithm>
#include <climits>

#include "elements/state.hpp"
#include "matrix/modelling/modelling.hpp"
#include "matrix/mconstr/mconstr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix::build {

namespace {

// The senses: a text stands for every row (its first character, as numpy's
// "S1" conversion keeps it); anything else one sense per row.
bool senses(PyObject *sense, int m, Vec &out) {
  if (PyUnicode_Check(sense)) {
    Ref s1(PyUnicode_FromString("S1"));
    Ref a = s1 ? np_call("array", {sense}, {{"dtype", s1.get()}}) : Ref();
    Ref shape = a ? Ref(Py_BuildValue("(i)", m)) : Ref();
    Ref b = shape ? np_call("broadcast_to", {a.get(), shape.get()}) : Ref();
    Ref flat = b ? call_method(b.get(), "flatten", {}) : Ref();
    return flat && out.open(flat.get(), "S1");
  }
  return out.open(sense, "S1");
}

bool len_differs(PyObject *obj, int want, bool *differs) {
  const Py_ssize_t len = PyObject_Length(obj);
  if (len < 0) return false;
  *differs = len != want;
  return true;
}

// Every row pointer, column index and value read below lies inside its
// array: tested once, before the first row.
bool check_rows(const IndexArray &beg, const IndexArray &ind, Py_ssize_t nval, int m, int n,
                int *max_nz) {
  if (beg.size() < static_cast<Py_ssize_t>(m) + 1) {
    PyErr_SetString(PyExc_IndexError, "row pointer array shorter than the row count");
    return false;
  }
  int64_t longest = 0;
  for (int i = 0; i < m; ++i) {
    const int64_t lo = beg[i], hi = beg[i + 1];
    if (lo < 0 || hi < lo || hi > ind.size() || hi > nval) {
      PyErr_Format(PyExc_IndexError, "row %d of the matrix lies outside its index arrays", i);
      return false;
    }
    longest = std::max(longest, hi - lo);
  }
  for (int i = 0; i < m; ++i) {
    for (int64_t k = beg[i]; k < beg[i + 1]; ++k) {
      if (ind[k] < 0 || ind[k] >= n) {
        PyErr_Format(PyExc_IndexError, "column index %lld out of range for %d variables",
                     static_cast<long long>(ind[k]), n);
        return false;
      }
    }
  }
  return nonzeros32(longest, max_nz);
}

PyObject *addmconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addMConstr", {"self", "A", "x", "sense", "b", "name"}, 5);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *A = a[1], *sense = a[3], *b = a[4];
  PyObject *name = a[5] ? a[5] : nullptr;
  PyObject *sparse = scipy_sparse();
  if (!sparse || !numpy()) return nullptr;
  model::construct::Live lv;
  if (!model_ptr(self, lv)) return nullptr;
  int m, n;
  {
    Ref shape(PyObject_GetAttrString(A, "shape"));
    Ref seq = shape ? Ref(PySequence_Fast(shape.get(), "shape")) : Ref();
    if (!seq) return nullptr;
    if (PySequence_Fast_GET_SIZE(seq.get()) != 2) {
      const Py_ssize_t got = PySequence_Fast_GET_SIZE(seq.get());
      if (got < 2)
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", got);
      else
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
      return nullptr;
    }
    if (!count32(PySequence_Fast_GET_ITEM(seq.get(), 0), &m) ||
        !count32(PySequence_Fast_GET_ITEM(seq.get(), 1), &n))
      return nullptr;
  }
  Ref x = create_x(self, a[2]);
  if (!x) return nullptr;
  Vec csense, crhs;
  if (!senses(sense, m, csense) || !crhs.open(b, "float64")) return nullptr;
  if (!model::setup(self)) return nullptr;
  Py_ssize_t xlen;
  if (!mvar_len(x.get(), &xlen)) return nullptr;
  if (xlen != n) return raise_velrix(-1, "Incompatible no. columns in argument 'A'");
  if (csense.n != m) return raise_velrix(-1, "Incompatible 'sense' argument length");
  bool differs;
  if (!len_differs(b, m, &differs)) return nullptr;
  if (differs) return raise_velrix(-1, "Incompatible 'rhs' argument length");
  // The row-compressed matrix, copied only when its format or values differ.
  Ref f64(PyUnicode_FromString("float64"));
  Ref csr = f64 ? call_method(sparse, "csr_matrix", {A}, {{"dtype", f64.get()}, {"copy", Py_False}})
                : Ref();
  if (!csr) return nullptr;
  IndexArray beg, ind;
  Floats val;
  {
    Ref p(PyObject_GetAttrString(csr.get(), "indptr"));
    Ref i = p ? Ref(PyObject_GetAttrString(csr.get(), "indices")) : Ref();
    Ref d = i ? Ref(PyObject_GetAttrString(csr.get(), "data")) : Ref();
    if (!d || !beg.open(p.get()) || !ind.open(i.get()) || !val.open(d.get())) return nullptr;
  }
  XStates xs;
  if (!xs.read(x.get(), lv.cmodel.get())) return nullptr;
  int max_nz = 0, total;
  if (!check_rows(beg, ind, val.n, m, n, &max_nz)) return nullptr;
  if (m > 0 && !nonzeros32(beg[m] - beg[0], &total)) return nullptr;
  int clean = 1;
  {
    Ref canon(PyObject_GetAttrString(csr.get(), "has_canonical_format"));
    const int t = canon ? PyObject_IsTrue(canon.get()) : -1;
    if (t < 0) return nullptr;
    clean = t && xs.increasing() ? 0 : 1;
  }
  // 0 no names, 1 a prefix, 2 one name per row.
  int names_type = 0;
  std::string prefix;
  if (name && name != Py_None) {
    if (PyUnicode_Check(name)) {
      const Py_ssize_t len = PyUnicode_GetLength(name);
      if (len < 0) return nullptr;
      if (len > 0) {
        Ref holder;
        const char *u;
        if (!text::solver_text(name, "constraint name", holder, &u)) return nullptr;
        prefix.assign(u);
        names_type = 1;
      }
    } else {
      names_type = 2;
    }
  }
  Buf<int> rind;
  Buf<double> rval;
  if (!rind.alloc(max_nz) || !rval.alloc(max_nz)) return nullptr;
  // The conversions above may have run Python code: the pointer read now.
  if (!model_ptr(self, lv)) return nullptr;
  const char *sense_at = csense.data<const char>();
  const double *rhs_at = crhs.data<const double>();
  const int *xind = xs.idx.data();
  std::string cname;
  for (int i = 0; i < m; ++i) {
    const char *row_name = nullptr;
    Ref holder;
    if (names_type == 1) {
      cname.assign(prefix).push_back('[');
      cname.append(std::to_string(i)).push_back(']');
      row_name = cname.c_str();
    } else if (names_type == 2) {
      Ref item(PySequence_GetItem(name, i));
      if (!item || !text::solver_text(item.get(), "constraint name", holder, &row_name)) {
        give_handles_then_raise(self, elements::kConstr, i);
        return nullptr;
      }
      // The item's conversion ran Python code: the pointer read again.
      if (!model_ptr(self, lv)) {
        give_handles_then_raise(self, elements::kConstr, i);
        return nullptr;
      }
    }
    int tnz = static_cast<int>(beg[i + 1] - beg[i]);
    for (int j = 0; j < tnz; ++j) {
      const int64_t k = beg[i] + j;
      rind[j] = xind[ind[k]];
      rval[j] = val.data()[k];
    }
    if (clean) VRXclean2(&tnz, rind.get(), rval.get());
    if (const int rc = VRXaddconstr(lv.m, tnz, rind.get(), rval.get(), sense_at[i], rhs_at[i],
                                    row_name)) {
      raise_velrix(rc, self);
      give_handles_then_raise(self, elements::kConstr, i);
      return nullptr;
    }
  }
  rind.reset();
  rval.reset();
  PyObject *list = nullptr;
  if (!model::append_new(self, elements::kConstr, m, &list)) return nullptr;
  Ref made(list);
  Ref shape(Py_BuildValue("(i)", m));
  Ref mc = shape ? object_array_of(made.get(), shape.get()) : Ref();
  return mc ? mc::make(mc::kMConstr, mc.get()).release() : nullptr;
}

PyMethodDef g_addmconstr = VZ_METHOD("addMConstr", addmconstr_m, docs::addMConstr);

}  // namespace

PyMethodDef *addmconstr_def() { return &g_addmconstr; }

}  // namespace vz::matrix::build
