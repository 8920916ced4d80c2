// The presolve parameters that switch HiGHS's presolve rules: Aggregate,
// AggFill, PreDepRow and PreSparsify, as HiGHS's options
// presolve_rule_off (a bit per rule) and presolve_substitution_maxfillin.
// The solve's runs and the library's own presolve (Model.presolve,
// VarPreStat) set them alike.
#pragma once

#include <algorithm>
#include <cmath>

namespace vrx {

struct PresolveRules {
  int Aggregate = 1;     // 0: no substitution of free columns, doubleton equations or aggregation
  int AggFill = -1;      // the fill a substitution may make; -1: HiGHS's own (10)
  int PreDepRow = -1;    // 0: no search for dependent equations
  int PreSparsify = -1;  // 0: no sparsify reduction
};

// HiGHS's rule numbers (lp_data/HConst.h, PresolveRuleType): rule r is bit
// 1 << r of presolve_rule_off.
inline constexpr int kRuleFreeColSubstitution = 8;
inline constexpr int kRuleDoubletonEquation = 9;
inline constexpr int kRuleDependentEquations = 10;
inline constexpr int kRuleAggregator = 12;
inline constexpr int kRuleParallelRowsAndCols = 13;
inline constexpr int kRuleSparsify = 14;

inline int presolve_rule_off(const PresolveRules &r) {
  int off = 0;
  if (r.Aggregate == 0)
    off |= 1 << kRuleFreeColSubstitution | 1 << kRuleDoubletonEquation | 1 << kRuleAggregator;
  if (r.PreDepRow == 0) off |= 1 << kRuleDependentEquations;
  if (r.PreSparsify == 0) off |= 1 << kRuleSparsify;
  return off;
}

// HiGHS's presolve (1.15) keeps each row's activity bounds as sums of its
// terms, a coefficient times a bound, each product rounded to a double,
// and judges a row by its feasibility tolerance.  Where terms are large,
// the roundings outgrow the tolerance, and a row its reductions have
// emptied can keep activity bounds that neither meet its sides nor miss
// them by the tolerance.  Such a row is then called infeasible, or taken
// for a forcing row (an empty row's coefficient range is NaN, so every
// tolerance test on it passes): removing a forcing row runs the loop over
// row singletons anew inside that loop, which clears the list the outer
// loop indexes, and the outer loop reads past its end (SIGSEGV in
// HPresolve::removeRowSingletons, or a bad_alloc).  Random rows with
// whole coefficients of 1e9 to 1e15 crashed it or were called infeasible
// from terms of 6e14 on; the outer approximation's masters, with terms of
// 1.6e11 at tolerances of 1e-9, presolve right, and their bounds moved
// without it.  Rows whose terms and sides stay below 2^40 (1.1e12, where a
// double's last bit is 2^-12) are presolved; others go to HiGHS with
// presolve off.
inline constexpr double kPresolveRowSize = 1099511627776.0;  // 2^40

// A finite bound or side as HiGHS reads it (1e20 and beyond is infinite).
inline double finite_size(double v) { return std::fabs(v) < 1e20 ? std::fabs(v) : 0.0; }
// The largest term a x can be with x within [lo, up] (finite bounds only).
inline double term_size(double a, double lo, double up) {
  return std::fabs(a) * std::max(finite_size(lo), finite_size(up));
}
// Whether HiGHS's presolve resolves rows whose largest term or side is `size`.
inline bool presolve_resolves(double size) { return size < kPresolveRowSize; }

}  // namespace vrx
