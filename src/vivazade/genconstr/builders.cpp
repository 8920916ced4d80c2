// addGenConstrMax, Min, Abs, And, Or and Norm: a resultant variable tied to
// a function of argument variables, one library call each.
#include <cmath>
#include <iterator>

#include "genconstr/frame.hpp"
#include "model/construct/construct.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace vz::genconstr {

namespace {

// Start value of the fold over numbers in list_builder: -1e100 for Max and 1e100 for Min, so an
// ordinary number in the arguments replaces it. Without any number it goes to the solver as it
// stands.
constexpr double kInf = 1e100;

// list_signature uses the enumerator's value as an index into kNames, so both must keep the same
// order: kNorm is 4 and picks "addGenConstrNorm".
enum class Kind { kMax, kMin, kAnd, kOr, kNorm };

// The argument list as the builders walk it: a tupledict's values, for Norm
// a one-dimensional MVar's variables, anything else unchanged.
Ref operand_list(PyObject *vars, Kind kind) {
  // The type tests answer 1, 0 or a negative value for a failed lookup. An empty Ref therefore
  // means that a Python exception is pending, and list_builder returns at once.
  int td = is_instance_of_bound_global(vars, "tupledict");
  if (td < 0) return Ref();
  if (td) {
    Ref values(PyObject_CallMethod(vars, "values", nullptr));
    // The values are copied into a list, so walk counts and iterates over a snapshot and not over
    // the dictionary itself.
    return values ? Ref(PySequence_List(values.get())) : Ref();
  }
  if (kind == Kind::kNorm) {
    int mv = is_instance_of_bound_global(vars, "MVar");
    if (mv < 0) return Ref();
    if (mv) {
      Ref ndim(PyObject_GetAttrString(vars, "ndim"));
      if (!ndim) return Ref();
      // -1 is also a value that PyLong_AsLong can return normally, so only a pending exception
      // marks it as a failure.
      const long d = PyLong_AsLong(ndim.get());
      if (d == -1 && PyErr_Occurred()) return Ref();
      if (d != 1) {
        PyErr_SetString(PyExc_TypeError, "Applicable only to 1-dim MVar");
        return Ref();
      }
      return Ref(PyObject_CallMethod(vars, "tolist", nullptr));
    }
  }
  return Ref::borrow(vars);
}

// The result converts to false in walk, which returns bool, so the same helper raises the error
// and ends the walk.
PyObject *invalid_item() { return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Invalid data in vars array"); }

// 1: `item` is a variable operand (a Var or an MVar); 0: not; -1: error.
int is_variable(PyObject *item) {
  // The exact type test comes first because it settles the common case without looking up a
  // global. Subclasses of Var and MVar objects need the slower tests below.
  if (Py_IS_TYPE(item, elements::handle_type(elements::kVar))) return 1;
  int r = is_instance_of_bound_global(item, "Var");
  if (r) return r;
  return is_instance_of_bound_global(item, "MVar");
}

// Walks `vars` once into `ind` (room for len(vars) entries); numbers fold
// into `constant` for Max and Min.  `count` receives the variable items.
bool walk(PyObject *self, PyObject *cmodel, PyObject *vars, Kind kind, Buf<int> &ind, int *count,
          double *constant) {
  // The length is needed before the first item is read, so an iterable without len(), such as a
  // generator, is refused here. It is an upper bound for the indices: numbers take no slot in ind.
  int n;
  if (!count_of(vars, &n) || !ind.alloc(n)) return false;
  Ref it(PyObject_GetIter(vars));
  if (!it) return false;
  int k = 0;
  while (Ref item{PyIter_Next(it.get())}) {
    const int var = is_variable(item.get());
    if (var < 0) return false;
    if (var) {
      if (k == n) return invalid_item();  // more items than len() announced
      if (!var_index(self, cmodel, item.get(), &ind[k])) return false;
      ++k;
      continue;
    }
    double v;
    // Numbers are operands for Max and Min only. For And, Or and Norm scalar stays 0, and a number
    // ends up at invalid_item like any other object that is not a variable.
    const int scalar = kind == Kind::kMax || kind == Kind::kMin ? model::construct::is_scalar(item.get()) : 0;
    if (scalar < 0) return false;
    if (scalar) {
      if (!model::construct::py_float(item.get(), &v)) return false;
      // Folding example: with constant 5 and the items x, 3, 7, Max ends with constant 7 and Min
      // with 3. Both leave one index in ind and a count of 1.
      if (kind == Kind::kMax ? v > *constant : v < *constant) *constant = v;
      continue;
    }
    invalid_item();
    return false;
  }
  // PyIter_Next returns null at the end and on an error alike, so the loop's end says nothing
  // about success. Without this test a failing iterator would yield a constraint over only some of
  // its items.
  if (PyErr_Occurred()) return false;
  *count = k;
  return true;
}

// The parameters of each list builder; the constraint's name comes last.
template <Kind K>
constexpr auto list_signature() {
  // The number that ends each signature is how many leading parameters must be given. It has to
  // fit list_builder, which tests a[3] for null with Max and Min but converts it untested with
  // Norm.
  constexpr const char *kNames[] = {"addGenConstrMax", "addGenConstrMin", "addGenConstrAnd",
                                    "addGenConstrOr", "addGenConstrNorm"};
  constexpr const char *name = kNames[static_cast<int>(K)];
  if constexpr (K == Kind::kMax || K == Kind::kMin)
    return Signature(name, {"self", "resvar", "vars", "constant", "name"}, 3);
  else if constexpr (K == Kind::kNorm)
    return Signature(name, {"self", "resvar", "vars", "which", "name"}, 4);
  else
    return Signature(name, {"self", "resvar", "vars", "name"}, 3);
}

// Converts everything before the solver is touched: result variable, constant, operands, name,
// then the norm's parameter. With several bad arguments this order decides which error the caller
// sees, and a failed conversion leaves the model without a new constraint.
template <Kind K>
PyObject *list_builder(PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const auto sig = list_signature<K>();
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  PyObject *name = a.back();
  Ref cmodel;
  if (!begin(self, cmodel)) return nullptr;
  int resvar;
  if (!var_index(self, cmodel.get(), a[1], &resvar)) return nullptr;
  double constant = K == Kind::kMax ? -kInf : kInf;
  // The test of K must come first, because slot 3 is the name for And and Or. An omitted constant
  // (null) and None both keep the neutral start value; a given one is where the fold in walk
  // begins.
  if ((K == Kind::kMax || K == Kind::kMin) && a[3] && a[3] != Py_None && !to_double(a[3], &constant))
    return nullptr;
  Ref vars = operand_list(a[2], K);
  if (!vars) return nullptr;
  Buf<int> ind;
  int count = 0;
  if (!walk(self, cmodel.get(), vars.get(), K, ind, &count, &constant)) return nullptr;
  // holder lives to the end of this function because cname may point into it and the solver reads
  // cname inside add_one.
  Ref holder;
  const char *cname;
  if (!solver_text(name, "constraint name", holder, &cname)) return nullptr;
  double which = 0.0;
  if (K == Kind::kNorm && !to_double(a[3], &which)) return nullptr;
  // Capturing by reference works because add_one runs the lambda before it returns. The count
  // passed on is the number of variables found, not the length of the argument.
  return add_one(self, [&](VRXmodel *m) {
    switch (K) {
      case Kind::kMax: return VRXaddgenconstrMax(m, cname, resvar, count, ind.get(), constant);
      case Kind::kMin: return VRXaddgenconstrMin(m, cname, resvar, count, ind.get(), constant);
      case Kind::kAnd: return VRXaddgenconstrAnd(m, cname, resvar, count, ind.get());
      case Kind::kOr: return VRXaddgenconstrOr(m, cname, resvar, count, ind.get());
      case Kind::kNorm: return VRXaddgenconstrNorm(m, cname, resvar, count, ind.get(), which);
    }
    // Each of the five kinds returns inside the switch. A new Kind without a case would arrive
    // here, and add_one would take 0 for success and append a handle with no constraint behind it.
    return 0;
  });
}

// Gives list_builder the method signature. The first parameter is unused, since the model arrives
// as args[0] and is bound to the "self" slot.
template <Kind K>
PyObject *list_builder_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  return list_builder<K>(args, nargs, kw);
}

// Takes exactly one argument variable, so there is no walk and no folding of numbers: both
// operands go through var_index, the result variable first.
PyObject *abs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addGenConstrAbs", {"self", "resvar", "argvar", "name"}, 3);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  Ref cmodel;
  int resvar, argvar;
  if (!begin(self, cmodel) || !var_index(self, cmodel.get(), a[1], &resvar) ||
      !var_index(self, cmodel.get(), a[2], &argvar))
    return nullptr;
  Ref holder;
  const char *cname;
  if (!solver_text(a[3], "constraint name", holder, &cname)) return nullptr;
  return add_one(self, [&](VRXmodel *m) { return VRXaddgenconstrAbs(m, cname, resvar, argvar); });
}

// The table is not const because add_documented writes each entry's ml_doc, which starts out null
// here.
PyMethodDef defs[] = {
    VZ_METHOD("addGenConstrMax", list_builder_m<Kind::kMax>, nullptr),
    VZ_METHOD("addGenConstrMin", list_builder_m<Kind::kMin>, nullptr),
    VZ_METHOD("addGenConstrAbs", abs_m, nullptr),
    VZ_METHOD("addGenConstrAnd", list_builder_m<Kind::kAnd>, nullptr),
    VZ_METHOD("addGenConstrOr", list_builder_m<Kind::kOr>, nullptr),
    VZ_METHOD("addGenConstrNorm", list_builder_m<Kind::kNorm>, nullptr),
};

}  // namespace

bool add_builder_methods(PyObject *model_class) {
  return add_documented(model_class, defs, std::size(defs));
}

}  // namespace vz::genconstr
