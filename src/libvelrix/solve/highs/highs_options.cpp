// The options table (HiGHS's names and kinds) and the record of what an
// instance holds apart from HiGHS's defaults: a value goes to HiGHS only
// when the instance does not hold it already.
#include "solve/highs/highs_options.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace highs_detail {

constexpr OptSpec kOpts[] = {
    {"output_flag", 'b'},
    {"log_to_console", 'b'},
    {"time_limit", 'd'},
    {"primal_feasibility_tolerance", 'd'},
    {"dual_feasibility_tolerance", 'd'},
    {"mip_feasibility_tolerance", 'd'},
    {"mip_rel_gap", 'd'},
    {"mip_abs_gap", 'd'},
    {"random_seed", 'i'},
    {"threads", 'i'},
    {"simplex_iteration_limit", 'i'},
    {"qp_iteration_limit", 'i'},
    {"ipm_iteration_limit", 'i'},
    {"mip_max_nodes", 'i'},
    {"presolve", 's'},
    {"solver", 's'},
    {"simplex_strategy", 'i'},
    {"run_crossover", 's'},
    {"user_objective_scale", 'i'},
    {"simplex_dual_edge_weight_strategy", 'i'},
    {"simplex_primal_edge_weight_strategy", 'i'},
    {"simplex_scale_strategy", 'i'},
    {"dual_simplex_cost_perturbation_multiplier", 'd'},
    {"primal_simplex_bound_perturbation_multiplier", 'd'},
    {"ipm_optimality_tolerance", 'd'},
    {"mip_heuristic_effort", 'd'},
    {"mip_heuristic_run_rins", 'b'},
    {"mip_detect_symmetry", 'b'},
    {"mip_allow_cut_separation_at_nodes", 'b'},
    {"mip_max_improving_sols", 'i'},
    {"mip_min_logging_interval", 'd'},
    {"factor_pivot_threshold", 'd'},
    {"mip_max_start_nodes", 'i'},
    {"mip_lp_solver", 's'},
    {"mip_heuristic_run_feasibility_jump", 'b'},
    {"mip_allow_restart", 'b'},
    {"presolve_rule_off", 'i'},
    {"presolve_substitution_maxfillin", 'i'},
    {"simplex_dualize_strategy", 'i'},
    {"ipx_dualize_strategy", 'i'},
    {"mip_root_presolve_only", 'b'},
    {"small_matrix_value", 'd'},
    {"mip_heuristic_run_rens", 'b'},
    {"mip_heuristic_run_root_reduced_cost", 'b'},
};
static_assert(std::size(kOpts) == static_cast<std::size_t>(HighsOpt::Count_),
              "one entry per HiGHS option a run sets");

}  // namespace highs_detail

using highs_detail::kOpts;
using highs_detail::OptSpec;

namespace {

bool send_num(void *h, const OptSpec &o, double v) {
  switch (o.kind) {
    case 'b': return Highs_setBoolOptionValue(h, o.name, v != 0.0) != kHighsStatusError;
    case 'i': return Highs_setIntOptionValue(h, o.name, static_cast<HighsInt>(v)) != kHighsStatusError;
    default: return Highs_setDoubleOptionValue(h, o.name, v) != kHighsStatusError;
  }
}

// HiGHS's default of an option, then sent; false when it cannot be read.
bool send_default(void *h, const OptSpec &o) {
  if (o.kind == 's') {
    // HiGHS writes up to its string length limit
    char current[kHighsMaximumStringLength] = {}, def[kHighsMaximumStringLength] = {};
    return Highs_getStringOptionValues(h, o.name, current, def) == kHighsStatusOk &&
           Highs_setStringOptionValue(h, o.name, def) != kHighsStatusError;
  }
  if (o.kind == 'b') {
    HighsInt current = 0, def = 0;
    return Highs_getBoolOptionValues(h, o.name, &current, &def) == kHighsStatusOk && send_num(h, o, def);
  }
  if (o.kind == 'i') {
    HighsInt current = 0, lo = 0, hi = 0, def = 0;
    return Highs_getIntOptionValues(h, o.name, &current, &lo, &hi, &def) == kHighsStatusOk &&
           send_num(h, o, def);
  }
  double current = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
  return Highs_getDoubleOptionValues(h, o.name, &current, &lo, &hi, &def) == kHighsStatusOk &&
         send_num(h, o, def);
}

}  // namespace

bool HighsOptions::set(void *highs, HighsOpt o, double v) {
  const int k = static_cast<int>(o);
  // NaN never matches, so it goes to HiGHS (which refuses it)
  if (state_[k] == kHeld && num_[k] == v) return true;
  if (!send_num(highs, kOpts[k], v)) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kHeld;
  num_[k] = v;
  return true;
}

bool HighsOptions::set(void *highs, HighsOpt o, const char *v) {
  const int k = static_cast<int>(o);
  if (state_[k] == kHeld && std::strcmp(text_[k], v) == 0) return true;
  if (Highs_setStringOptionValue(highs, kOpts[k].name, v) == kHighsStatusError) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kHeld;
  text_[k] = v;
  return true;
}

bool HighsOptions::reset(void *highs, HighsOpt o) {
  const int k = static_cast<int>(o);
  if (state_[k] == kDefault) return true;
  if (!send_default(highs, kOpts[k])) {
    state_[k] = kUnknown;
    return false;
  }
  state_[k] = kDefault;
  return true;
}

bool highs_detail::set_dualize(HighsOptions &options, void *highs, int pre_dual, bool lp) {
  // HiGHS's dualization before simplex stays off: HiGHS 1.15 goes back to
  // the LP from a dual that did not end optimal (an infeasible or unbounded
  // LP) with edge weights and factor arrays of the dual's size, and writes
  // past them
  if (!options.reset(highs, HighsOpt::SimplexDualizeStrategy)) return false;
  if (!lp || pre_dual < 0) return options.reset(highs, HighsOpt::IpxDualizeStrategy);
  // IPX's off, on and own rule (lp_data/HConst.h: IpxDualizeStrategy); its
  // "choose" reaches an assertion in HiGHS's IPX wrapper
  const double strategy = pre_dual == 0 ? -1.0 : pre_dual == 1 ? 1.0 : 2.0;
  return options.set(highs, HighsOpt::IpxDualizeStrategy, strategy);
}

#ifdef VIVAZADE_TESTING
namespace {

std::atomic<bool> recording{false};  // record_run_options
std::mutex recorded_mu;
std::string recorded;

}  // namespace

void highs_detail::record_options(void *h) {
  if (!recording.load(std::memory_order_relaxed)) return;
  std::string text;
  for (const OptSpec &o : kOpts) {
    char buf[kHighsMaximumStringLength] = {};
    if (o.kind == 's') {
      char def[kHighsMaximumStringLength] = {};
      Highs_getStringOptionValues(h, o.name, buf, def);
    } else if (o.kind == 'd') {
      double v = 0.0, lo = 0.0, hi = 0.0, def = 0.0;
      Highs_getDoubleOptionValues(h, o.name, &v, &lo, &hi, &def);
      std::snprintf(buf, sizeof buf, "%.17g", v);
    } else {
      HighsInt v = 0, lo = 0, hi = 0, def = 0;
      if (o.kind == 'b')
        Highs_getBoolOptionValues(h, o.name, &v, &def);
      else
        Highs_getIntOptionValues(h, o.name, &v, &lo, &hi, &def);
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    }
    text += std::string(o.name) + "=" + buf + "\n";
  }
  std::lock_guard<std::mutex> hold(recorded_mu);
  recorded = std::move(text);
}

void record_run_options(bool on) { recording.store(on); }
std::string recorded_run_options() {
  std::lock_guard<std::mutex> hold(recorded_mu);
  return recorded;
}
#endif

}  // namespace vrx
