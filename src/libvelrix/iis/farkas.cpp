// The rows of a certificate of infeasibility (a Farkas ray) of an LP, from
// HiGHS's dual ray: one solve seeds the IIS filters with a small infeasible
// subsystem.
#include "iis/farkas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/highs/highs_owner.hpp"
#include "solve/index.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kHighsInf = std::numeric_limits<double>::infinity();
// A ray entry below this (relative to the largest) is taken as zero.
constexpr double kRayZero = 1e-9;

double to_highs(double v) {
  if (v >= kInfinity) return kHighsInf;
  if (v <= -kInfinity) return -kHighsInf;
  return v;
}

void on_event(int type, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in,
              void *user) noexcept {
  const auto *terminate = static_cast<const std::atomic<bool> *>(user);
  if (in && terminate && terminate->load() &&
      (type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt))
    in->user_interrupt = 1;
}

// Frees the instance on every path.
struct Instance {
  void *h = new_highs();
  ~Instance() {
    if (h) free_highs(h);
  }
};

}  // namespace

FarkasOutcome farkas_rows(const SolveProblem &q, double time_left,
                          const std::atomic<bool> *terminate, std::vector<int> &rows) {
  rows.clear();
  const int nc = q.num_cols(), nr = q.num_rows();
  if (nr == 0) return FarkasOutcome::kNoRay;
  std::vector<double> cost(nc, 0.0), lo(nc), up(nc), rlo(nr), rup(nr);
  for (int j = 0; j < nc; ++j) lo[j] = to_highs(q.lb[j]), up[j] = to_highs(q.ub[j]);
  for (int i = 0; i < nr; ++i) {
    const double r = to_highs(q.rhs[i]);
    rlo[i] = q.sense[i] == '<' ? (q.rlo.empty() ? -kHighsInf : to_highs(q.rlo[i])) : r;
    rup[i] = q.sense[i] == '>' ? kHighsInf : r;
  }
  std::vector<HighsInt> start(q.rstart.begin(), q.rstart.end()), index(q.rindex.begin(), q.rindex.end());
  Instance inst;
  if (!inst.h) return FarkasOutcome::kNoRay;
  void *h = inst.h;
  // HiGHS's output stays on as by default (its simplex takes another path
  // with it off), and reaches nothing: no console, file or logging event
  Highs_setBoolOptionValue(h, "log_to_console", false);
  Highs_setStringOptionValue(h, "presolve", "off");  // the ray needs the original rows
  if (!is_infinite(time_left)) Highs_setDoubleOptionValue(h, "time_limit", std::max(time_left, 0.0));
  fit_entry_floor(h, q.rvalue.data(), q.rvalue.size());
  if (Highs_passLp(h, nc, nr, static_cast<HighsInt>(index.size()), kHighsMatrixFormatRowwise,
                   kHighsObjSenseMinimize, 0.0, cost.data(), lo.data(), up.data(), rlo.data(),
                   rup.data(), start.data(), index.data(), q.rvalue.data()) == kHighsStatusError)
    return FarkasOutcome::kNoRay;
  if (const int threads = ready_pool(0, false); threads > 0) Highs_setIntOptionValue(h, "threads", threads);
  Highs_setCallback(h, on_event, const_cast<std::atomic<bool> *>(terminate));
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  const PoolInUse pool_in_use;
  const HighsInt run = Highs_run(h);
  Highs_stopCallback(h, kHighsCallbackSimplexInterrupt);
  Highs_stopCallback(h, kHighsCallbackIpmInterrupt);
  Highs_setCallback(h, nullptr, nullptr);
  if (run == kHighsStatusError) return FarkasOutcome::kNoRay;
  const HighsInt status = Highs_getModelStatus(h);
  if (status == kHighsModelStatusOptimal) return FarkasOutcome::kFeasible;
  if (status != kHighsModelStatusInfeasible) return FarkasOutcome::kNoRay;
  HighsInt has = 0;
  std::vector<double> ray(nr, 0.0);
  if (Highs_getDualRay(h, &has, ray.data()) == kHighsStatusError || !has)
    return FarkasOutcome::kNoRay;
  double biggest = 0.0;
  for (double v : ray) biggest = std::max(biggest, std::fabs(v));
  if (!(biggest > 0.0)) return FarkasOutcome::kNoRay;
  for (int i = 0; i < nr; ++i)
    if (std::fabs(ray[i]) > kRayZero * biggest) rows.push_back(i);
  return FarkasOutcome::kRay;
}

}  // namespace vrx
