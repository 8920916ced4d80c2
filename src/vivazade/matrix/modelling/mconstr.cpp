// Model.addMConstr: the rows of A x (sense) b, one library call per row with
// that row's stored entries, the handles made after the last row.  A matrix
// constraint is added whole or not at all: every row is checked (and its
// name converted) before the first is added, and the error of a refused row
// names it in a note.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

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

namespace vz::matrix::modelling {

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

// The rows of the matrix as the library receives them: row i's solver
// indices and values laid into two buffers sized by the longest row, and
// compacted when the columns may repeat or come unsorted.
struct Rows {
  const IndexArray &beg, &ind;
  const double *val;
  const int *xind;
  const char *sense;
  const double *rhs;
  bool clean;
  Buf<int> rind;
  Buf<double> rval;

  int lay(int i) {
    int tnz = static_cast<int>(beg[i + 1] - beg[i]);
    for (int j = 0; j < tnz; ++j) {
      const int64_t k = beg[i] + j;
      rind[j] = xind[ind[k]];
      rval[j] = val[k];
    }
    if (clean) VRXclean2(&tnz, rind.get(), rval.get());
    return tnz;
  }
  // Whether the library refuses row i for its data: a sense other than '<',
  // '>' and '=', a NaN right-hand side, a variable not placed in the model
  // (a negative index state: not yet added, or removed), or a coefficient
  // (as sent) that is NaN or at least 1e100 in magnitude, the library's
  // limit of a finite value.
  bool refused(int i) {
    const char s = sense[i];
    bool bad = (s != '<' && s != '>' && s != '=') || std::isnan(rhs[i]);
    if (clean) {
      const int tnz = lay(i);
      for (int j = 0; j < tnz; ++j) bad |= rind[j] < 0 || !(std::fabs(rval[j]) < 1e100);
    } else {
      for (int64_t k = beg[i]; k < beg[i + 1]; ++k)
        bad |= xind[ind[k]] < 0 || !(std::fabs(val[k]) < 1e100);
    }
    return bad;
  }
  // The first refused row, m when none is.
  int first_refused(int m) {
    for (int i = 0; i < m; ++i)
      if (refused(i)) return i;
    return m;
  }
  int add(VRXmodel *model, int i, const char *name) {
    const int tnz = lay(i);
    return VRXaddconstr(model, tnz, rind.get(), rval.get(), sense[i], rhs[i], name);
  }
};

// The names of the first `count` rows, one text per row from a sequence:
// converted before any row is added.  False with the error (its row noted).
bool row_names(PyObject *name, int count, std::vector<Ref> &holders,
               std::vector<const char *> &out) {
  holders.resize(static_cast<size_t>(count));
  out.assign(static_cast<size_t>(count), nullptr);
  for (int i = 0; i < count; ++i) {
    Ref item(PySequence_GetItem(name, i));
    if (!item || !text::solver_text(item.get(), "constraint name", holders[static_cast<size_t>(i)],
                                    &out[static_cast<size_t>(i)])) {
      note_row(i);
      return false;
    }
  }
  return true;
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
  Rows rows{beg, ind, val.data(), xs.idx.data(), csense.data<const char>(),
            crhs.data<const double>(), clean != 0, {}, {}};
  if (!rows.rind.alloc(max_nz) || !rows.rval.alloc(max_nz)) return nullptr;
  // Every row up to the first the library would refuse is checked, and its
  // name converted, before any is added.
  const int refused = rows.first_refused(m);
  std::vector<Ref> name_holders;
  std::vector<const char *> names;
  if (names_type == 2) {
    if (!row_names(name, refused, name_holders, names)) return nullptr;
    // The names' conversions ran Python code, which may have written to
    // the arrays: checked again.
    if (rows.first_refused(m) != refused) {
      PyErr_SetString(PyExc_RuntimeError, "the matrix changed while its row names were read");
      return nullptr;
    }
  }
  // The conversions above may have run Python code: the pointer read now.
  if (!model_ptr(self, lv)) return nullptr;
  if (refused < m) {
    // The library refuses that row in its own words before storing any of
    // it: no row of the matrix is added.
    if (const int rc = rows.add(lv.m, refused, nullptr)) {
      raise_velrix(rc, self);
      note_row(refused);
      return nullptr;
    }
    PyErr_Format(PyExc_SystemError, "row %d was accepted after its check refused it", refused);
    give_handles_then_raise(self, elements::kConstr, 1);
    return nullptr;
  }
  std::string cname;
  for (int i = 0; i < m; ++i) {
    const char *row_name = nullptr;
    if (names_type == 1) {
      cname.assign(prefix).push_back('[');
      cname.append(std::to_string(i)).push_back(']');
      row_name = cname.c_str();
    } else if (names_type == 2) {
      row_name = names[static_cast<size_t>(i)];
    }
    // Every row passed its check: only a failure of the library itself (out
    // of memory) ends the loop here, and the rows before keep handles.
    if (const int rc = rows.add(lv.m, i, row_name)) {
      raise_velrix(rc, self);
      note_row(i);
      give_handles_then_raise(self, elements::kConstr, i);
      return nullptr;
    }
  }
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

}  // namespace vz::matrix::modelling
