// Reading general constraints back.  Every output pointer may be null; a
// first call with null arrays gives the counts, a second fills the arrays.
#include <algorithm>
#include <string>

#include "genconstr/genconstr.hpp"

namespace vrx {
namespace {

// Indexed directly by kind number, both for the stored kind and for the requested one, so the
// order must follow the kGen constants and a new kind needs its word at the matching position.
const char *kKindWords[] = {"MAX", "MIN", "ABS", "AND", "OR", "NORM",
                            "INDICATOR", "PWL", "POLY", "EXP", "EXPA", "LOG",
                            "LOGA", "POW", "SIN", "COS", "TAN", "LOGISTIC"};

// The committed general constraint at idx when it is of the given kind.
const GenConstr *find(VRXmodel *m, int idx, int kind, int &rc) {
  // rc receives the check's code first. Once the check has passed it stays 0 unless a later test
  // fails, so a null return comes with a nonzero rc and callers only need to test the pointer.
  rc = check_model(m);
  if (rc) return nullptr;
  // Valid positions run from 0 to gens - 1: with three constraints, 2 is accepted while 3 and -1
  // fail. The test must precede the access to s.gens below.
  if (idx < 0 || idx >= m->n.gens) {
    rc = fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
              "General constraint index " + std::to_string(idx) + " out of range");
    return nullptr;
  }
  const GenConstr &g = m->s.gens[idx];
  // The kind decides how the shared fields are read: num, for instance, goes out as a constant for
  // MAX but as the norm's which for NORM. A mismatch therefore fails instead of returning numbers
  // with another meaning.
  if (g.kind != kind) {
    rc = fail(m, VRX_ERROR_INVALID_ARGUMENT,
              "General constraint " + std::to_string(idx) + " is of type " +
                  kKindWords[g.kind] + ", not " + kKindWords[kind]);
    return nullptr;
  }
  // A key variable deleted since (it reads as -1 in the store) has no
  // position to report: the read fails rather than hand out -1.
  const bool two_keys = kind == kGenAbs || kind >= kGenPwl;
  // var2 counts only for ABS and for the kinds from PWL on; a MAX whose var2 is -1 still passes.
  // The entries of vars are not examined here, so get_operands copies them as they are stored.
  if (g.var1 < 0 || (two_keys && g.var2 < 0)) {
    rc = fail(m, VRX_ERROR_NOT_IN_MODEL,
              "General constraint " + std::to_string(idx) +
                  " refers to a deleted variable");
    return nullptr;
  }
  // Points into the model's own store, not to a copy, so callers read it within the same guarded
  // call and do not keep it.
  return &g;
}

// T is deduced from both arguments and the two must agree exactly, which is why callers cast
// size() to int before passing it.
template <class T>
void put(T *p, T v) {
  if (p) *p = v;
}

// Copies the whole vector without knowing the caller's capacity: a non-null array must already
// have room for v.size() entries. An empty vector writes nothing.
template <class T>
void put_all(T *p, const std::vector<T> &v) {
  if (p) std::copy(v.begin(), v.end(), p);
}

// Shared by the kinds that keep a result variable in var1 and a list in vars. The value behind
// nvarsP is written and never read as a capacity, so the caller has to size vars from an earlier
// call.
int get_operands(VRXmodel *m, int idx, int kind, int *resvarP, int *nvarsP,
                 int *vars, double *numP) {
  int rc;
  const GenConstr *g = find(m, idx, kind, rc);
  // find has set rc by now, and no output has been written, so a failed read leaves the caller's
  // variables untouched.
  if (!g) return rc;
  put(resvarP, g->var1);
  put(nvarsP, static_cast<int>(g->vars.size()));
  put_all(vars, g->vars);
  put(numP, g->num);
  return 0;
}

// Shared by the function kinds, where var1 is x, var2 is y and num the one parameter; kinds
// without a parameter pass a null aP.
int get_function(VRXmodel *m, int idx, int kind, int *xvarP, int *yvarP,
                 double *aP) {
  int rc;
  const GenConstr *g = find(m, idx, kind, rc);
  if (!g) return rc;
  put(xvarP, g->var1);
  put(yvarP, g->var2);
  put(aP, g->num);
  return 0;
}

}  // namespace
}  // namespace vrx

using namespace vrx;

extern "C" {

VRX_API int VRXgetgenconstrMax(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars, double *constantP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_operands(model, genconstr, kGenMax, resvarP, nvarsP, vars, constantP);
  });
}

VRX_API int VRXgetgenconstrMin(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars, double *constantP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_operands(model, genconstr, kGenMin, resvarP, nvarsP, vars, constantP);
  });
}

// ABS keeps its single argument in var2 rather than in vars, so get_operands does not fit. The
// result comes first here, whereas in the function kinds var1 is x.
VRX_API int VRXgetgenconstrAbs(VRXmodel *model, int genconstr, int *resvarP,
                               int *argvarP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    int rc;
    const GenConstr *g = find(model, genconstr, kGenAbs, rc);
    if (!g) return rc;
    put(resvarP, g->var1);
    put(argvarP, g->var2);
    return 0;
  });
}

VRX_API int VRXgetgenconstrAnd(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    // AND and OR offer no number to the caller, so the null makes put skip num.
    return get_operands(model, genconstr, kGenAnd, resvarP, nvarsP, vars, nullptr);
  });
}

VRX_API int VRXgetgenconstrOr(VRXmodel *model, int genconstr, int *resvarP,
                              int *nvarsP, int *vars) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_operands(model, genconstr, kGenOr, resvarP, nvarsP, vars, nullptr);
  });
}

VRX_API int VRXgetgenconstrNorm(VRXmodel *model, int genconstr, int *resvarP,
                                int *nvarsP, int *vars, double *whichP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_operands(model, genconstr, kGenNorm, resvarP, nvarsP, vars, whichP);
  });
}

VRX_API int VRXgetgenconstrIndicator(VRXmodel *model, int genconstr,
                                     int *binvarP, int *binvalP, int *nvarsP,
                                     int *ind, double *val, char *senseP,
                                     double *rhsP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    int rc;
    const GenConstr *g = find(model, genconstr, kGenIndicator, rc);
    if (!g) return rc;
    put(binvarP, g->var1);
    put(binvalP, g->ival);
    // One count serves two arrays: it is taken from vars, while val receives as many entries as
    // vals holds, so the store must keep both lists equally long.
    put(nvarsP, static_cast<int>(g->vars.size()));
    put_all(ind, g->vars);
    put_all(val, g->vals);
    put(senseP, g->sense);
    put(rhsP, g->num);
    return 0;
  });
}

VRX_API int VRXgetgenconstrPWL(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP, int *nptsP, double *xpts,
                               double *ypts) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    int rc;
    const GenConstr *g = find(model, genconstr, kGenPwl, rc);
    if (!g) return rc;
    put(xvarP, g->var1);
    put(yvarP, g->var2);
    // The points are stored as two parallel lists. For (0,0), (1,2), (3,2), vals is 0, 1, 3 and
    // vals2 is 0, 2, 2, and the count is 3.
    put(nptsP, static_cast<int>(g->vals.size()));
    put_all(xpts, g->vals);
    put_all(ypts, g->vals2);
    return 0;
  });
}

VRX_API int VRXgetgenconstrPoly(VRXmodel *model, int genconstr, int *xvarP,
                                int *yvarP, int *plenP, double *p) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    int rc;
    const GenConstr *g = find(model, genconstr, kGenPoly, rc);
    if (!g) return rc;
    put(xvarP, g->var1);
    put(yvarP, g->var2);
    // This is the number of stored coefficients, not the degree: three entries in vals give 3.
    put(plenP, static_cast<int>(g->vals.size()));
    put_all(p, g->vals);
    return 0;
  });
}

// Each use defines a complete exported function whose name is pasted from Name, so the uses must
// stay inside the extern "C" block and take no semicolon.
#define VRX_FUNCTION_GETTER(Name, Kind)                                       \
  VRX_API int VRXgetgenconstr##Name(VRXmodel *model, int genconstr,          \
                                    int *xvarP, int *yvarP) {                 \
    return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {             \
      return get_function(model, genconstr, Kind, xvarP, yvarP, nullptr);     \
    });                                                                        \
  }
VRX_FUNCTION_GETTER(Exp, kGenExp)
VRX_FUNCTION_GETTER(Log, kGenLog)
VRX_FUNCTION_GETTER(Sin, kGenSin)
VRX_FUNCTION_GETTER(Cos, kGenCos)
VRX_FUNCTION_GETTER(Tan, kGenTan)
VRX_FUNCTION_GETTER(Logistic, kGenLogistic)
#undef VRX_FUNCTION_GETTER

#define VRX_PARAM_FUNCTION_GETTER(Name, Kind)                                 \
  VRX_API int VRXgetgenconstr##Name(VRXmodel *model, int genconstr,          \
                                    int *xvarP, int *yvarP, double *aP) {     \
    return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {             \
      return get_function(model, genconstr, Kind, xvarP, yvarP, aP);          \
    });                                                                        \
  }
VRX_PARAM_FUNCTION_GETTER(ExpA, kGenExpA)
VRX_PARAM_FUNCTION_GETTER(LogA, kGenLogA)
VRX_PARAM_FUNCTION_GETTER(Pow, kGenPow)
#undef VRX_PARAM_FUNCTION_GETTER

}  // extern "C"
