// addGenConstrPWL, addGenConstrPoly and the nine fixed-function builders:
// y tied to a function of x, handed over unchanged, one library call each.
#include <iterator>

#include "genconstr/frame.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"

namespace vz::genconstr {

namespace {

// x and y: registry set-up, then both indices, x first.
bool xy(PyObject *self, PyObject *xvar, PyObject *yvar, int *cx, int *cy) {
  // The chain stops at the first failure. Callers leave cx and cy uninitialised, so they may read
  // them only after a true result. The capsule serves the two lookups alone and is released here.
  Ref cmodel;
  return begin(self, cmodel) && var_index(self, cmodel.get(), xvar, cx) &&
         var_index(self, cmodel.get(), yvar, cy);
}

// Both sequences are measured, compared and copied into C arrays before add_one, so the solver
// call works on plain doubles and needs no Python object except the name.
PyObject *pwl_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addGenConstrPWL", {"self", "xvar", "yvar", "xpts", "ypts", "name"}, 5);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int cx, cy, nx, ny;
  if (!xy(self, a[1], a[2], &cx, &cy) || !count_of(a[3], &nx) || !count_of(a[4], &ny)) return nullptr;
  // The comparison comes before the minimum, so lengths 1 and 2 report unequal lengths, not too
  // few points. Past both tests nx stands for either array.
  if (nx != ny) return raise_velrix(-1, "Arguments xpts and ypts must have the same length");
  if (nx < 2) return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Less than 2 points for PWL constraint");
  Buf<double> xs, ys;
  if (!xs.alloc(nx) || !ys.alloc(nx)) return nullptr;
  // Reads in pairs, xs[i] then ys[i], so the first bad entry by position raises its error. The
  // points keep the caller's order.
  for (int i = 0; i < nx; ++i)
    if (!item_double(a[3], i, &xs[i]) || !item_double(a[4], i, &ys[i])) return nullptr;
  Ref holder;
  const char *cname;
  if (!solver_text(a[5], "constraint name", holder, &cname)) return nullptr;
  return add_one(self, [&](VRXmodel *m) { return VRXaddgenconstrPWL(m, cname, cx, cy, nx, xs.get(), ys.get()); });
}

// The n given to the solver is the number of coefficients, not the degree: p = [2, 0, 1] gives n =
// 3 for a polynomial of degree 2. The coefficients are passed in the order given.
PyObject *poly_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addGenConstrPoly", {"self", "xvar", "yvar", "p", "name", "options"}, 4);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  int cx, cy, n;
  if (!xy(self, a[1], a[2], &cx, &cy) || !count_of(a[3], &n)) return nullptr;
  // An empty p is refused before the buffer is allocated, so from here on n is at least 1.
  if (n == 0) return raise_velrix(-1, "Error: empty polynomial function");
  Buf<double> p;
  if (!p.alloc(n)) return nullptr;
  for (int i = 0; i < n; ++i)
    if (!item_double(a[3], i, &p[i])) return nullptr;
  // Name and options each need a holder of their own, because both texts are in use during the
  // same library call.
  Ref nh, oh;
  const char *cname, *copts;
  if (!solver_text(a[4], "constraint name", nh, &cname) || !solver_text(a[5], "options", oh, &copts))
    return nullptr;
  return add_one(self, [&](VRXmodel *m) { return VRXaddgenconstrPoly(m, cname, cx, cy, n, p.get(), copts); });
}

using Fixed = int (*)(VRXmodel *, const char *, int, int, const char *);
using FixedA = int (*)(VRXmodel *, const char *, int, int, const char *, double);

// One row per function: exactly one of fn and fn_a is set, and with_a must be true just where it
// is fn_a. In the library call a comes last, after the options, while in the Python call it stands
// before the name.
struct FixedKind {
  const char *method;
  Fixed fn;
  FixedA fn_a;  // the kinds with a parameter a
  bool with_a;  // fn_a is the builder (an address tested against null is no constant under the sanitizers)
};
// The row number is the template argument of fixed_m in defs, so the two orders must agree: row 4
// is Pow and fixed_m<4> is registered as addGenConstrPow. A row inserted in the middle shifts all
// later numbers.
constexpr FixedKind kFixed[] = {
    {"addGenConstrExp", VRXaddgenconstrExp, nullptr, false},
    {"addGenConstrExpA", nullptr, VRXaddgenconstrExpA, true},
    {"addGenConstrLog", VRXaddgenconstrLog, nullptr, false},
    {"addGenConstrLogA", nullptr, VRXaddgenconstrLogA, true},
    {"addGenConstrPow", nullptr, VRXaddgenconstrPow, true},
    {"addGenConstrSin", VRXaddgenconstrSin, nullptr, false},
    {"addGenConstrCos", VRXaddgenconstrCos, nullptr, false},
    {"addGenConstrTan", VRXaddgenconstrTan, nullptr, false},
    {"addGenConstrLogistic", VRXaddgenconstrLogistic, nullptr, false},
};

// The parameters of each fixed-form builder; name and options come last.
template <int K>
constexpr bool kWithA = kFixed[K].with_a;

// The parameter a takes slot 3 and moves name and options from slots 3 and 4 to 4 and 5. Name and
// options must stay the last two, since fixed_m finds them from the end.
template <int K>
constexpr auto fixed_signature() {
  constexpr const FixedKind &kind = kFixed[K];
  if constexpr (kWithA<K>)
    return Signature(kind.method, {"self", "xvar", "yvar", "a", "name", "options"}, 4);
  else
    return Signature(kind.method, {"self", "xvar", "yvar", "name", "options"}, 3);
}

// One body serves all nine functions. K picks the row at compile time, which settles the
// signature, whether a is converted and which function pointer is called.
template <int K>
PyObject *fixed_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  constexpr const FixedKind &kind = kFixed[K];
  static const auto sig = fixed_signature<K>();
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // Counted from the end, this fits both forms: Pow has six slots, so the texts are a[4] and a[5];
  // Sin has five, so they are a[3] and a[4].
  PyObject *const texts[] = {a[a.size() - 2], a.back()};
  int cx, cy;
  double ca = 0.0;
  // Without a parameter a, slot 3 holds the name, so kWithA must be tested before the conversion
  // to a number.
  if (!xy(self, a[1], a[2], &cx, &cy) || (kWithA<K> && !to_double(a[3], &ca))) return nullptr;
  Ref nh, oh;
  const char *cname, *copts;
  if (!solver_text(texts[0], "constraint name", nh, &cname) || !solver_text(texts[1], "options", oh, &copts))
    return nullptr;
  return add_one(self, [&](VRXmodel *m) {
    // The branch is chosen at compile time, so the pointer that is null in this row is never
    // called.
    if constexpr (kWithA<K>)
      return kind.fn_a(m, cname, cx, cy, copts, ca);
    else
      return kind.fn(m, cname, cx, cy, copts);
  });
}

// Each name here must equal the method name in its kFixed row: this one is the attribute on Model
// and the key for the help text, the row's one goes into the signature.
PyMethodDef defs[] = {
    VZ_METHOD("addGenConstrPWL", pwl_m, nullptr),
    VZ_METHOD("addGenConstrPoly", poly_m, nullptr),
    VZ_METHOD("addGenConstrExp", fixed_m<0>, nullptr),
    VZ_METHOD("addGenConstrExpA", fixed_m<1>, nullptr),
    VZ_METHOD("addGenConstrLog", fixed_m<2>, nullptr),
    VZ_METHOD("addGenConstrLogA", fixed_m<3>, nullptr),
    VZ_METHOD("addGenConstrPow", fixed_m<4>, nullptr),
    VZ_METHOD("addGenConstrSin", fixed_m<5>, nullptr),
    VZ_METHOD("addGenConstrCos", fixed_m<6>, nullptr),
    VZ_METHOD("addGenConstrTan", fixed_m<7>, nullptr),
    VZ_METHOD("addGenConstrLogistic", fixed_m<8>, nullptr),
};

}  // namespace

bool add_function_builder_methods(PyObject *model_class) {
  return add_documented(model_class, defs, std::size(defs));
}

}  // namespace vz::genconstr
