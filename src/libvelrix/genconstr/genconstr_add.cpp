// Adding and deleting general constraints.  Each is stored exactly as given:
// operand order and repeats, constants (sentinels included) and options.
#include <cmath>
#include <string>

#include "genconstr/genconstr.hpp"

namespace vrx {
namespace {

int check_var(VRXmodel *m, int j, const char *role) {
  if (j < 0 || j >= total_vars(m))
    return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                std::string(role) + " variable " + std::to_string(j) + " out of range");
  return 0;
}

int check_vars(VRXmodel *m, int n, const int *vars) {
  if (n < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative operand count");
  if (n > 0 && !vars) return fail(m, VRX_ERROR_NULL_ARGUMENT, "Missing operand array");
  for (int k = 0; k < n; ++k)
    if (int rc = check_var(m, vars[k], "Operand")) return rc;
  return 0;
}

int check_numbers(VRXmodel *m, int n, const double *v, const char *what) {
  if (n > 0 && !v) return fail(m, VRX_ERROR_NULL_ARGUMENT, std::string("Missing ") + what);
  for (int k = 0; k < n; ++k)
    if (std::isnan(v[k])) return fail(m, VRX_ERROR_INVALID_ARGUMENT, std::string("NaN in ") + what);
  return 0;
}

int store(VRXmodel *m, const char *name, GenConstr g,
          const std::vector<FuncOption> &opts = {}) {
  Store &s = m->s;
  s.gens.push_back(std::move(g));
  const std::size_t idx = s.gens.size() - 1;
  if (name && name[0]) s.gennames.set(idx, name);
  s.gennames.grow(s.gens.size());
  for (const FuncOption &o : opts) {
    ExtraColumn &c = s.genextras.get_or_make(o.attr, s.gens.size());
    if (c.vtype == kInt) c.i[idx] = o.i; else c.d[idx] = o.d;
  }
  m->changed = true;
  return 0;
}

int add_operands(VRXmodel *m, const char *name, int kind, int resvar, int n,
                 const int *vars, double num) {
  if (int rc = check_var(m, resvar, "Resultant")) return rc;
  if (int rc = check_vars(m, n, vars)) return rc;
  GenConstr g;
  g.kind = kind;
  g.var1 = resvar;
  g.vars.assign(vars, vars + n);
  g.num = num;
  return store(m, name, std::move(g));
}

int add_function(VRXmodel *m, const char *name, int kind, int xvar, int yvar,
                 const char *options, double a = 0.0) {
  if (int rc = check_var(m, xvar, "x")) return rc;
  if (int rc = check_var(m, yvar, "y")) return rc;
  if (std::isnan(a)) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "NaN function parameter");
  if ((kind == kGenExpA || kind == kGenLogA) && !(a > 0.0))
    return fail(m, VRX_ERROR_INVALID_ARGUMENT, "The base must be positive");
  if (kind == kGenLogA && a == 1.0)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT, "A logarithm cannot have base 1");
  std::vector<FuncOption> opts;
  if (int rc = parse_func_options(m, options, opts)) return rc;
  GenConstr g;
  g.kind = kind;
  g.var1 = xvar;
  g.var2 = yvar;
  g.num = a;
  g.options = options ? options : "";
  return store(m, name, std::move(g), opts);
}

}  // namespace
}  // namespace vrx

using namespace vrx;

#define VRX_CHECK_MODEL(m) \
  if (int rc_ = check_model(m)) return rc_

extern "C" {

VRX_API int VRXaddgenconstrMax(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars, double constant) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (std::isnan(constant)) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN constant");
      return add_operands(model, name, kGenMax, resvar, nvars, vars, constant);
    });
  });
}

VRX_API int VRXaddgenconstrMin(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars, double constant) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (std::isnan(constant)) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN constant");
      return add_operands(model, name, kGenMin, resvar, nvars, vars, constant);
    });
  });
}

VRX_API int VRXaddgenconstrAbs(VRXmodel *model, const char *name, int resvar,
                               int argvar) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (int rc = check_var(model, argvar, "Argument")) return rc;
      if (int rc = add_operands(model, name, kGenAbs, resvar, 0, nullptr, 0.0)) return rc;
      model->s.gens.back().var2 = argvar;
      return 0;
    });
  });
}

VRX_API int VRXaddgenconstrAnd(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      return add_operands(model, name, kGenAnd, resvar, nvars, vars, 0.0);
    });
  });
}

VRX_API int VRXaddgenconstrOr(VRXmodel *model, const char *name, int resvar,
                              int nvars, const int *vars) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      return add_operands(model, name, kGenOr, resvar, nvars, vars, 0.0);
    });
  });
}

VRX_API int VRXaddgenconstrNorm(VRXmodel *model, const char *name, int resvar,
                                int nvars, const int *vars, double which) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (!(which == 0.0 || which == 1.0 || which == 2.0 || which >= kInf))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    "Norm must be 0, 1, 2 or infinity (1e100 or more)");
      return add_operands(model, name, kGenNorm, resvar, nvars, vars, which);
    });
  });
}

VRX_API int VRXaddgenconstrIndicator(VRXmodel *model, const char *name,
                                     int binvar, int binval, int nvars,
                                     const int *ind, const double *val,
                                     char sense, double rhs) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (int rc = check_var(model, binvar, "Indicator")) return rc;
      if (binval != 0 && binval != 1)
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Indicator value must be 0 or 1");
      if (!valid_sense(sense))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    std::string("Invalid constraint sense '") + sense + "'");
      if (std::isnan(rhs)) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN right-hand side");
      if (int rc = check_vars(model, nvars, ind)) return rc;
      if (int rc = check_numbers(model, nvars, val, "indicator coefficients")) return rc;
      GenConstr g;
      g.kind = kGenIndicator;
      g.var1 = binvar;
      g.ival = binval;
      g.vars.assign(ind, ind + nvars);
      g.vals.assign(val, val + nvars);
      g.sense = sense;
      g.num = rhs;
      return store(model, name, std::move(g));
    });
  });
}

VRX_API int VRXaddgenconstrPWL(VRXmodel *model, const char *name, int xvar,
                               int yvar, int npts, const double *xpts,
                               const double *ypts) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (int rc = check_var(model, xvar, "x")) return rc;
      if (int rc = check_var(model, yvar, "y")) return rc;
      if (npts < 2)
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    "A piecewise-linear constraint needs at least two points");
      if (int rc = check_numbers(model, npts, xpts, "x points")) return rc;
      if (int rc = check_numbers(model, npts, ypts, "y points")) return rc;
      for (int k = 1; k < npts; ++k)
        if (xpts[k] < xpts[k - 1])
          return fail(model, VRX_ERROR_INVALID_ARGUMENT, "The x points must not decrease");
      GenConstr g;
      g.kind = kGenPwl;
      g.var1 = xvar;
      g.var2 = yvar;
      g.vals.assign(xpts, xpts + npts);
      g.vals2.assign(ypts, ypts + npts);
      return store(model, name, std::move(g));
    });
  });
}

VRX_API int VRXaddgenconstrPoly(VRXmodel *model, const char *name, int xvar,
                                int yvar, int plen, const double *p,
                                const char *options) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (plen < 1)
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "A polynomial needs a coefficient");
      if (int rc = check_numbers(model, plen, p, "polynomial coefficients")) return rc;
      if (int rc = add_function(model, name, kGenPoly, xvar, yvar, options)) return rc;
      model->s.gens.back().vals.assign(p, p + plen);
      return 0;
    });
  });
}

#define VRX_FUNCTION_ADDER(Name, Kind)                                         \
  VRX_API int VRXaddgenconstr##Name(VRXmodel *model, const char *name,        \
                                    int xvar, int yvar, const char *options) { \
    return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {           \
      VRX_CHECK_MODEL(model);                                                  \
      return guarded(model, [&] {                                              \
        return add_function(model, name, Kind, xvar, yvar, options);           \
      });                                                                      \
    });                                                                        \
  }
VRX_FUNCTION_ADDER(Exp, kGenExp)
VRX_FUNCTION_ADDER(Log, kGenLog)
VRX_FUNCTION_ADDER(Sin, kGenSin)
VRX_FUNCTION_ADDER(Cos, kGenCos)
VRX_FUNCTION_ADDER(Tan, kGenTan)
VRX_FUNCTION_ADDER(Logistic, kGenLogistic)
#undef VRX_FUNCTION_ADDER

#define VRX_PARAM_FUNCTION_ADDER(Name, Kind)                                   \
  VRX_API int VRXaddgenconstr##Name(VRXmodel *model, const char *name,        \
                                    int xvar, int yvar, const char *options,   \
                                    double a) {                                \
    return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {           \
      VRX_CHECK_MODEL(model);                                                  \
      return guarded(model, [&] {                                              \
        return add_function(model, name, Kind, xvar, yvar, options, a);        \
      });                                                                      \
    });                                                                        \
  }
VRX_PARAM_FUNCTION_ADDER(ExpA, kGenExpA)
VRX_PARAM_FUNCTION_ADDER(LogA, kGenLogA)
VRX_PARAM_FUNCTION_ADDER(Pow, kGenPow)
#undef VRX_PARAM_FUNCTION_ADDER

VRX_API int VRXdelgenconstrs(VRXmodel *model, int numdel, int *ind) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    VRX_CHECK_MODEL(model);
    return guarded(model, [&]() -> int {
      if (numdel < 0) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Negative count");
      if (numdel > 0 && !ind) return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing index array");
      const int limit = static_cast<int>(model->s.gens.size());
      for (int k = 0; k < numdel; ++k)
        if (ind[k] < 0 || ind[k] >= limit)
          return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                      "General constraint index " + std::to_string(ind[k]) + " out of range");
      model->p.delgen.insert(model->p.delgen.end(), ind, ind + numdel);
      return 0;
    });
  });
}

}  // extern "C"
