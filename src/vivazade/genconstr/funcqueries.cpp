// getGenConstrPWL, getGenConstrPoly and the nine fixed-function queries.
#include <iterator>

#include "genconstr/frame.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"

namespace vz::genconstr {

namespace {

// (xvar, yvar) or (xvar, yvar, extra...) with both handles looked up last.
PyObject *xy_tuple(PyObject *self, int cx, int cy, std::initializer_list<PyObject *> extra) {
  // The variable list is fetched after the library calls, and the columns they returned index into
  // it. A failed lookup of x skips y, so the single test of y covers both.
  Ref list;
  if (!var_list(self, list)) return nullptr;
  Ref x(var_at(list.get(), cx));
  Ref y(x ? var_at(list.get(), cy) : nullptr);
  if (!y) return nullptr;
  Ref t(PyTuple_New(2 + static_cast<Py_ssize_t>(extra.size())));
  if (!t) return nullptr;
  // PyTuple_SET_ITEM takes over a reference. x and y give theirs up through release, while each
  // extra gets a new one because the caller's Ref still drops its own.
  PyTuple_SET_ITEM(t.get(), 0, x.release());
  PyTuple_SET_ITEM(t.get(), 1, y.release());
  Py_ssize_t i = 2;
  for (PyObject *e : extra) PyTuple_SET_ITEM(t.get(), i++, Py_NewRef(e));
  return t.release();
}

// Asks the solver twice: first for the number of points, then for the points in buffers of that
// size. The result is (xvar, yvar, xpts, ypts), with the points as two lists of floats.
PyObject *pwl_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getGenConstrPWL", {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int g, cx = 0, cy = 0, n = 0;
  VRXmodel *m;
  if (!query_index(self, a[1], &g) || !query_ptr(self, &m)) return nullptr;
  // With null for both arrays this call delivers the variable columns and the count n, which sizes
  // the buffers below.
  if (int rc = VRXgetgenconstrPWL(m, g, &cx, &cy, &n, nullptr, nullptr)) return raise_velrix(rc, self);
  Buf<double> xs, ys;
  // The model pointer is read again before the second call, so that call does not rely on the
  // value fetched for the first.
  if (!xs.alloc(n) || !ys.alloc(n) || !query_ptr(self, &m)) return nullptr;
  if (int rc = VRXgetgenconstrPWL(m, g, &cx, &cy, &n, xs.get(), ys.get())) return raise_velrix(rc, self);
  Ref x(floats(xs.get(), n));
  Ref y(x ? floats(ys.get(), n) : nullptr);
  // The lists now hold copies of the numbers, so the buffers are freed before xy_tuple builds the
  // result.
  xs.reset();
  ys.reset();
  return y ? xy_tuple(self, cx, cy, {x.get(), y.get()}) : nullptr;
}

// The same two-step query as in pwl_m with a single array: n counts coefficients, and the list in
// the result (xvar, yvar, p) keeps the order in which the solver delivers them.
PyObject *poly_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getGenConstrPoly", {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int g, cx = 0, cy = 0, n = 0;
  VRXmodel *m;
  if (!query_index(self, a[1], &g) || !query_ptr(self, &m)) return nullptr;
  if (int rc = VRXgetgenconstrPoly(m, g, &cx, &cy, &n, nullptr)) return raise_velrix(rc, self);
  Buf<double> p;
  if (!p.alloc(n) || !query_ptr(self, &m)) return nullptr;
  if (int rc = VRXgetgenconstrPoly(m, g, &cx, &cy, &n, p.get())) return raise_velrix(rc, self);
  Ref coeffs(floats(p.get(), n));
  p.reset();
  return coeffs ? xy_tuple(self, cx, cy, {coeffs.get()}) : nullptr;
}

using Fixed = int (*)(VRXmodel *, int, int *, int *);
using FixedA = int (*)(VRXmodel *, int, int *, int *, double *);
// Exactly one of the two pointers is set in each row. fixed_m tests fn_a to tell which, so a row
// with neither would end in a call through null.
struct FixedKind {
  const char *method;
  Fixed fn;
  FixedA fn_a;
};
// Rows are addressed by number from defs below, so fixed_m<1> must stay registered under the name
// in row 1, getGenConstrExpA.
const FixedKind kFixed[] = {
    {"getGenConstrExp", VRXgetgenconstrExp, nullptr},
    {"getGenConstrExpA", nullptr, VRXgetgenconstrExpA},
    {"getGenConstrLog", VRXgetgenconstrLog, nullptr},
    {"getGenConstrLogA", nullptr, VRXgetgenconstrLogA},
    {"getGenConstrPow", nullptr, VRXgetgenconstrPow},
    {"getGenConstrSin", VRXgetgenconstrSin, nullptr},
    {"getGenConstrCos", VRXgetgenconstrCos, nullptr},
    {"getGenConstrTan", VRXgetgenconstrTan, nullptr},
    {"getGenConstrLogistic", VRXgetgenconstrLogistic, nullptr},
};

// No buffers are needed, because the answer is two columns and at most one number, so a single
// library call is enough.
template <int K>
PyObject *fixed_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  constexpr const FixedKind &kind = kFixed[K];
  static const Signature sig(kind.method, {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int g, cx = 0, cy = 0;
  double ca = 0.0;
  VRXmodel *m;
  if (!query_index(self, a[1], &g) || !query_ptr(self, &m)) return nullptr;
  // A non-zero code raises the error before the columns are used. The zeros that cx, cy and ca
  // start with are therefore not returned as an answer after a failure.
  if (int rc = kind.fn_a ? kind.fn_a(m, g, &cx, &cy, &ca) : kind.fn(m, g, &cx, &cy)) return raise_velrix(rc, self);
  // The length of the result depends on the function: getGenConstrSin gives (xvar, yvar),
  // getGenConstrPow gives (xvar, yvar, a).
  if (!kind.fn_a) return xy_tuple(self, cx, cy, {});
  Ref fa(PyFloat_FromDouble(ca));
  return fa ? xy_tuple(self, cx, cy, {fa.get()}) : nullptr;
}

// add_documented looks up the help text by the names given here and writes it into the entries, so
// the table must stay writable.
PyMethodDef defs[] = {
    VZ_METHOD("getGenConstrPWL", pwl_m, nullptr),
    VZ_METHOD("getGenConstrPoly", poly_m, nullptr),
    VZ_METHOD("getGenConstrExp", fixed_m<0>, nullptr),
    VZ_METHOD("getGenConstrExpA", fixed_m<1>, nullptr),
    VZ_METHOD("getGenConstrLog", fixed_m<2>, nullptr),
    VZ_METHOD("getGenConstrLogA", fixed_m<3>, nullptr),
    VZ_METHOD("getGenConstrPow", fixed_m<4>, nullptr),
    VZ_METHOD("getGenConstrSin", fixed_m<5>, nullptr),
    VZ_METHOD("getGenConstrCos", fixed_m<6>, nullptr),
    VZ_METHOD("getGenConstrTan", fixed_m<7>, nullptr),
    VZ_METHOD("getGenConstrLogistic", fixed_m<8>, nullptr),
};

}  // namespace

bool add_function_query_methods(PyObject *model_class) {
  return add_documented(model_class, defs, std::size(defs));
}

}  // namespace vz::genconstr
