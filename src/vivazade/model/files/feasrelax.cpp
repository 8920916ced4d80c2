// Feasibility relaxation: feasRelaxS and feasRelax check their arguments and
// hand over to __feasrelax, which builds the penalty arrays, has the library
// add the penalty elements and objective, and rebuilds the element registry
// (handles obtained before the call are no longer in it).
#include <climits>
#include <vector>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "model/files/filedocs.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model {

using namespace detail;

namespace {

// Preset penalty for elements the caller did not list, which keeps their bounds and right-hand
// sides from being relaxed. Listed elements overwrite it in fill.
constexpr double kInfinity = 1e100;

// relaxobjtype < 0, or else > 2: "Invalid argument of relaxobjtype".
bool check_objtype(PyObject *t) {
  // The comparison is made on Python objects, so an int too big for a C long still gets this
  // module's own error instead of an overflow.
  Ref zero(PyLong_FromLong(0)), two(PyLong_FromLong(2));
  if (!zero || !two) return false;
  int bad = PyObject_RichCompareBool(t, zero.get(), Py_LT);
  if (bad < 0) return false;
  if (!bad && (bad = PyObject_RichCompareBool(t, two.get(), Py_GT)) < 0) return false;
  if (bad) {
    raise_velrix(0, "Invalid argument of relaxobjtype");
    return false;
  }
  return true;
}

bool count_attr(PyObject *self, const char *attr, long *out) {
  Ref v(PyObject_CallMethod(self, "getAttr", "s", attr));
  if (!v) return false;
  *out = PyLong_AsLong(v.get());
  // -1 may be a real value or the error signal of PyLong_AsLong, and only a pending exception
  // tells them apart.
  return !(*out == -1 && PyErr_Occurred());
}

// The solver indices of the listed handles, each checked to be an element of
// this model below `limit`.
bool listed_indices(PyObject *self, PyObject *cmodel, PyObject *items, Py_ssize_t n, long limit,
                    const char *missing, std::vector<int> &out) {
  // out[i] belongs to items[i]. fill relies on this pairing when it matches pen[i] with at[i].
  out.resize(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(items, i));
    if (!item) return false;
    int k;
    if (!attr::cindex(item.get(), &k)) return false;
    Ref theirs(PyObject_GetAttr(item.get(), fields().cmodel));
    if (!theirs) {
      // An object without the field counts as foreign and ends in the not-in-model error below.
      // Any other exception goes on to the caller.
      if (!vz::clear_expected(PyExc_AttributeError)) return false;
    }
    int same = theirs ? PyObject_RichCompareBool(theirs.get(), cmodel, Py_EQ) : 0;
    if (same < 0) return false;
    // Accepted indices are 0 to limit - 1: with five variables, 4 passes and 5 is refused. fill
    // writes through these indices unchecked, so this test is what keeps its writes inside the
    // array.
    if (!same || k < 0 || k >= limit) {
      raise_velrix(VRX_ERROR_NOT_IN_MODEL, missing);
      return false;
    }
    out[static_cast<std::size_t>(i)] = k;
  }
  (void)self;
  return true;
}

// Writes float(pen[i]) at the listed positions of `arr`.
bool fill(PyObject *pen, const std::vector<int> &at, std::vector<double> &arr) {
  // None leaves the presets as they are, so nothing is relaxed on that side for a given list.
  if (pen == Py_None) return true;
  for (std::size_t i = 0; i < at.size(); ++i) {
    Ref v(PySequence_GetItem(pen, static_cast<Py_ssize_t>(i)));
    if (!v) return false;
    double d = PyFloat_AsDouble(v.get());
    if (d == -1.0 && PyErr_Occurred()) return false;
    // When the same element is listed twice, the later penalty replaces the earlier one.
    arr[static_cast<std::size_t>(at[i])] = d;
  }
  return true;
}

// __feasrelax(relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen,
//             constrs, rhspen)
PyObject *feasrelax_body(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // call_body passes its arguments by position, so this order must match the lists built in
  // feasrelaxs_m and feasrelax_m.
  static const Signature sig("__feasrelax", {"self", "relaxobjtype", "minrelax", "vlen", "clen",
                                             "vars", "lbpen", "ubpen", "constrs", "rhspen"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields()) return nullptr;
  // These counts size the penalty arrays and bound the listed indices. Both callers run update
  // first, so that pending elements are already counted.
  long ocols, orows;
  if (!count_attr(self, "NumVars", &ocols) || !count_attr(self, "NumConstrs", &orows))
    return nullptr;
  // The sign carries the mode: negative relaxes every element at 1.0, zero relaxes none, and a
  // positive value is the length of the list given. clen works the same way for constraints.
  const Py_ssize_t vlen = PyLong_AsSsize_t(a[3]);
  if (vlen == -1 && PyErr_Occurred()) return nullptr;
  const Py_ssize_t clen = PyLong_AsSsize_t(a[4]);
  if (clen == -1 && PyErr_Occurred()) return nullptr;
  Ref cmodel = get(self, fields().cmodel);
  if (!cmodel && PyErr_Occurred()) return nullptr;
  if (!cmodel || cmodel.get() == Py_None) return raise_freed();

  // Every listed element is checked before any array is filled.
  std::vector<int> vat, cat;
  if (vlen > 0 &&
      !listed_indices(self, cmodel.get(), a[5], vlen, ocols, "Variable not in model", vat))
    return nullptr;
  if (clen > 0 &&
      !listed_indices(self, cmodel.get(), a[8], clen, orows, "Constraint not in model", cat))
    return nullptr;

  std::vector<double> plb, pub, prhs;
  if (vlen != 0) {
    // With four variables, vars at indices 1 and 3 and lbpen [2, 5], plb becomes {1e100, 2, 1e100,
    // 5}. If ubpen is None, pub stays at 1e100 throughout.
    const double preset = vlen > 0 ? kInfinity : 1.0;
    plb.assign(static_cast<std::size_t>(ocols), preset);
    pub.assign(static_cast<std::size_t>(ocols), preset);
    // With a negative vlen, vat is empty, so fill writes nothing and the 1.0 presets stand.
    if (!fill(a[6], vat, plb) || !fill(a[7], vat, pub)) return nullptr;
  }
  if (clen != 0) {
    prhs.assign(static_cast<std::size_t>(orows), clen > 0 ? kInfinity : 1.0);
    if (!fill(a[9], cat, prhs)) return nullptr;
  }
  const int minrelax = PyObject_IsTrue(a[2]);
  if (minrelax < 0) return nullptr;
  // PyNumber_Long truncates a float, so 1.5, which passes check_objtype, arrives here as 1.
  Ref type(PyNumber_Long(a[1]));
  if (!type) return nullptr;
  const long t = PyLong_AsLong(type.get());
  if (t == -1 && PyErr_Occurred()) return nullptr;
  // Where long is wider than int, the cast in the library call would otherwise change the value
  // silently.
  if (t < INT_MIN || t > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  // The pointer is taken only now because the item reads, float conversions and truth test above
  // can run Python code, which may dispose of the model.
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  double feasobj = 0.0;
  // Arrays of length 0 still stand for "given": data() of an empty vector
  // may be null, so a dummy slot is used.
  double dummy[3] = {0.0, 0.0, 0.0};
  // A null array tells the library that this kind is not relaxed at all. A model without variables
  // but with a nonzero vlen therefore still has to pass a non-null pointer.
  double *lbp = vlen ? (plb.empty() ? &dummy[0] : plb.data()) : nullptr;
  double *ubp = vlen ? (pub.empty() ? &dummy[1] : pub.data()) : nullptr;
  double *rhp = clen ? (prhs.empty() ? &dummy[2] : prhs.data()) : nullptr;
  const int rc = VRXfeasrelax(m, static_cast<int>(t), minrelax, lbp, ubp, rhp, &feasobj);
  // The library has added elements: the registry is built anew.
  for (int k = 0; k < elements::kNumKinds; ++k)
    if (!put_list(self, k, Py_None)) return nullptr;
  // The code is tested only after the lists are dropped, so they are dropped after a failed call
  // too.
  if (rc) return raise_velrix(rc, self);
  // The name is spelled as Python mangles __setup inside a class called Model. It has to run after
  // the lists were set to None, since it builds them again from the enlarged model.
  Ref r(PyObject_CallMethod(self, "_Model__setup", nullptr));
  if (!r) return nullptr;
  return PyFloat_FromDouble(feasobj);
}

// Calls the relaxation body through the object's attribute, so the bound method supplies self and
// args must leave it out. The pointers are borrowed, and the callers' Refs and argument slots keep
// them alive during the call.
PyObject *call_body(PyObject *self, std::initializer_list<PyObject *> args) {
  Ref fn(PyObject_GetAttrString(self, "_Model__feasrelax"));
  if (!fn) return nullptr;
  std::vector<PyObject *> v(args);
  return PyObject_Vectorcall(fn.get(), v.data(), v.size(), nullptr);
}

PyObject *feasrelaxs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("feasRelaxS", {"self", "relaxobjtype", "minrelax", "vrelax",
                                            "crelax"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // The update comes first so that elements still pending are part of the model before anything is
  // counted or indexed.
  if (!init_fields() || !call_method(self, "update") || !check_objtype(a[1])) return nullptr;
  const int v = PyObject_IsTrue(a[3]);
  if (v < 0) return nullptr;
  const int c = PyObject_IsTrue(a[4]);
  if (c < 0) return nullptr;
  // With nothing to relax, the result is the int 0 and no penalty elements are added, though the
  // update above has taken place.
  if (!v && !c) return PyLong_FromLong(0);
  // vrelax true and crelax false give -1 and 0: every variable bound is relaxed at 1.0 and the
  // constraints are left alone.
  Ref vlen(PyLong_FromLong(v ? -1 : 0)), clen(PyLong_FromLong(c ? -1 : 0));
  if (!vlen || !clen) return nullptr;
  return call_body(self, {a[1], a[2], vlen.get(), clen.get(), Py_None, Py_None, Py_None, Py_None,
                          Py_None});
}

// len(seq) when `seq` is not None, else 0.
bool length_of(PyObject *seq, Py_ssize_t *out) {
  *out = seq == Py_None ? 0 : PyObject_Length(seq);
  // PyObject_Length returns -1 with an exception set for an object without a length, so false
  // means that an error is pending.
  return *out >= 0;
}

PyObject *feasrelax_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("feasRelax", {"self", "relaxobjtype", "minrelax", "vars", "lbpen",
                                           "ubpen", "constrs", "rhspen"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields() || !call_method(self, "update") || !check_objtype(a[1])) return nullptr;
  Py_ssize_t vlen, clen, n;
  if (!length_of(a[3], &vlen)) return nullptr;
  // Each penalty list must be as long as vars, because fill reads one penalty per listed variable.
  // With vars None the length is 0, so ubpen [1.0] is refused.
  for (PyObject *pen : {a[4], a[5]}) {
    if (pen == Py_None) continue;
    if (!length_of(pen, &n)) return nullptr;
    if (n != vlen)
      return raise_velrix(0, "Length of penalty list differs from length of variable list");
  }
  if (!length_of(a[6], &clen)) return nullptr;
  if (a[7] != Py_None) {
    if (!length_of(a[7], &n)) return nullptr;
    if (n != clen)
      return raise_velrix(0, "Length of penalty list differs from length of constraint list");
  }
  // Empty lists count the same as None here. The test comes after the length checks, so a mismatch
  // is still reported.
  if (vlen == 0 && clen == 0) return PyLong_FromLong(0);
  Ref pv(PyLong_FromSsize_t(vlen)), pc(PyLong_FromSsize_t(clen));
  if (!pv || !pc) return nullptr;
  return call_body(self, {a[1], a[2], pv.get(), pc.get(), a[3], a[4], a[5], a[6], a[7]});
}

// These definitions have static storage because CPython keeps pointers to a method definition for
// as long as the method exists.
PyMethodDef body_def = VZ_METHOD("__feasrelax", feasrelax_body, nullptr);
PyMethodDef feasrelaxs_def = VZ_METHOD("feasRelaxS", feasrelaxs_m, docs::feasrelaxs);
PyMethodDef feasrelax_def = VZ_METHOD("feasRelax", feasrelax_m, docs::feasrelax);

}  // namespace

namespace detail {

void add_feasrelax_members(ClassBuilder &cls) {
  cls.method(&body_def).method(&feasrelaxs_def).method(&feasrelax_def);
}

}  // namespace detail

}  // namespace vz::model
