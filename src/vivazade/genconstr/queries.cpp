// getGenConstrMax ... getGenConstrIndicator: a general constraint read back
// in two passes (counts and scalars, then the arrays), its columns turned
// into the model's own Var handles.
#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include <iterator>

#include "genconstr/frame.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

namespace vz::genconstr {

namespace {

// The numeric order is the index into kNames in list_query_m, so both must be changed together:
// kMin is 1 and picks "getGenConstrMin".
enum class Kind { kMax, kMin, kAnd, kOr, kNorm };

// Gives the five getters one shape for list_query_m. And and Or have no scalar, so `d` is ignored
// for them. A nonzero result is an error code that the caller hands to raise_velrix; the return
// after the switch covers a value outside the enum.
int read(Kind k, VRXmodel *m, int g, int *res, int *n, int *cols, double *d) {
  switch (k) {
    case Kind::kMax: return VRXgetgenconstrMax(m, g, res, n, cols, d);
    case Kind::kMin: return VRXgetgenconstrMin(m, g, res, n, cols, d);
    case Kind::kAnd: return VRXgetgenconstrAnd(m, g, res, n, cols);
    case Kind::kOr: return VRXgetgenconstrOr(m, g, res, n, cols);
    case Kind::kNorm: return VRXgetgenconstrNorm(m, g, res, n, cols, d);
  }
  return VRX_ERROR_INVALID_ARGUMENT;
}

template <Kind K>
PyObject *list_query_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const char *const kNames[] = {"getGenConstrMax", "getGenConstrMin", "getGenConstrAnd",
                                       "getGenConstrOr", "getGenConstrNorm"};
  // Static inside a template, so each Kind has its own Signature, built on the first call of that
  // method.
  static const Signature sig(kNames[static_cast<int>(K)], {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int g, res = 0, n = 0;
  double d = 0.0;
  VRXmodel *m;
  if (!query_index(self, a[1], &g) || !query_ptr(self, &m)) return nullptr;
  const bool has_double = K != Kind::kAnd && K != Kind::kOr;
  // First pass: with a null `cols` only the result column, the count and the scalar are asked for,
  // and the count then sizes the buffer.
  if (int rc = read(K, m, g, &res, &n, nullptr, has_double ? &d : nullptr)) return raise_velrix(rc, self);
  Buf<int> cols;
  if (!cols.alloc(n) || !query_ptr(self, &m)) return nullptr;
  // Second pass: the scalars are already held, so their pointers are null and only the column
  // indices are written.
  if (int rc = read(K, m, g, nullptr, nullptr, cols.get(), nullptr)) return raise_velrix(rc, self);
  Ref list;
  if (!var_list(self, list)) return nullptr;
  Ref vars(vars_at(list.get(), cols.get(), n));
  cols.reset();
  // A failed vars_at leaves `vars` null, which makes `resvar` null too, so the single test below
  // covers both failures.
  Ref resvar(vars ? var_at(list.get(), res) : nullptr);
  if (!resvar) return nullptr;
  if (!has_double) return PyTuple_Pack(2, resvar.get(), vars.get());
  // A norm value of 1e100 or more is returned as Python's infinity: 1e100 becomes inf while 2.0
  // stays 2.0. The Max and Min constants pass through unchanged.
  if (K == Kind::kNorm && d >= 1e100) d = Py_HUGE_VAL;
  Ref value(PyFloat_FromDouble(d));
  return value ? PyTuple_Pack(3, resvar.get(), vars.get(), value.get()) : nullptr;
}

// Both outputs are single columns, so one read is enough and no buffer or second pass is needed.
PyObject *abs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getGenConstrAbs", {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int g, res = 0, arg = 0;
  VRXmodel *m;
  if (!query_index(self, a[1], &g) || !query_ptr(self, &m)) return nullptr;
  if (int rc = VRXgetgenconstrAbs(m, g, &res, &arg)) return raise_velrix(rc, self);
  Ref list;
  if (!var_list(self, list)) return nullptr;
  Ref r(var_at(list.get(), res));
  Ref x(r ? var_at(list.get(), arg) : nullptr);
  return x ? PyTuple_Pack(2, r.get(), x.get()) : nullptr;
}

PyObject *indicator_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getGenConstrIndicator", {"self", "genconstr"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // Held as an owned reference because the next step may replace it with a new object, which must
  // live until query_index has read it.
  Ref handle = Ref::borrow(a[1]);
  // Three outcomes: negative is an error, zero keeps the handle as passed, and positive unwraps
  // the matrix handle through its item() method before the index is read.
  const int matrix = is_instance_of_bound_global(handle.get(), "MGenConstr");
  if (matrix < 0) return nullptr;
  if (matrix && !(handle = Ref(PyObject_CallMethod(a[1], "item", nullptr)))) return nullptr;
  int g, bin = 0, binval = 0, n = 0;
  char sense = 0;
  double rhs = 0.0;
  VRXmodel *m;
  if (!query_index(self, handle.get(), &g) || !query_ptr(self, &m)) return nullptr;
  if (int rc = VRXgetgenconstrIndicator(m, g, &bin, &binval, &n, nullptr, nullptr, &sense, &rhs))
    return raise_velrix(rc, self);
  Buf<int> cols;
  Buf<double> vals;
  if (!cols.alloc(n) || !vals.alloc(n) || !query_ptr(self, &m)) return nullptr;
  // Only the two arrays are requested here; both were allocated with the `n` entries the first
  // call reported.
  if (int rc = VRXgetgenconstrIndicator(m, g, nullptr, nullptr, nullptr, cols.get(), vals.get(), nullptr, nullptr))
    return raise_velrix(rc, self);
  Ref list;
  if (!var_list(self, list)) return nullptr;
  Ref vars(vars_at(list.get(), cols.get(), n));
  cols.reset();
  Ref binvar(vars ? var_at(list.get(), bin) : nullptr);
  Ref value(binvar ? PyLong_FromLong(binval) : nullptr);
  // LinExpr(mycoeffs, myvars): the values and the registry's Var handles
  Ref expr(value ? expr::linexpr_new() : nullptr);
  // Coefficients and variables pair by position, vals[0] with vars[0], so both arrays must keep
  // the solver's order and hold `n` entries.
  if (!expr || !expr::lin_set_terms(expr.get(), vals.get(), PySequence_Fast_ITEMS(vars.get()), n))
    return nullptr;
  vals.reset();
  // The cast keeps the code in 0 to 255 where char is signed, as a negative ordinal would raise;
  // '<' becomes the string "<".
  Ref s(PyUnicode_FromOrdinal(static_cast<unsigned char>(sense)));
  Ref r(s ? PyFloat_FromDouble(rhs) : nullptr);
  return r ? PyTuple_Pack(5, binvar.get(), value.get(), expr.get(), s.get(), r.get()) : nullptr;
}

// The table has no end marker, since its length is passed on with std::size. A method's name also
// stands in its Signature, so a rename has to touch both.
PyMethodDef defs[] = {
    VZ_METHOD("getGenConstrMax", list_query_m<Kind::kMax>, nullptr),
    VZ_METHOD("getGenConstrMin", list_query_m<Kind::kMin>, nullptr),
    VZ_METHOD("getGenConstrAbs", abs_m, nullptr),
    VZ_METHOD("getGenConstrAnd", list_query_m<Kind::kAnd>, nullptr),
    VZ_METHOD("getGenConstrOr", list_query_m<Kind::kOr>, nullptr),
    VZ_METHOD("getGenConstrNorm", list_query_m<Kind::kNorm>, nullptr),
    VZ_METHOD("getGenConstrIndicator", indicator_m, nullptr),
};

}  // namespace

bool add_query_methods(PyObject *model_class) {
  return add_documented(model_class, defs, std::size(defs));
}

}  // namespace vz::genconstr
