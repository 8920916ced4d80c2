// The presolve parameters that switch HiGHS's presolve rules: Aggregate,
// AggFill, PreDepRow and PreSparsify, as HiGHS's options
// presolve_rule_off (a bit per rule) and presolve_substitution_maxfillin.
// The solve's runs and the library's own presolve (Model.presolve,
// VarPreStat) set them alike.
#pragma once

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

}  // namespace vrx
