// The relaxation's improving direction of a MIP answer (solve/mip_ray.hpp).
#include "solve/check/mip_ray.hpp"

#include <chrono>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

bool improving_direction(const Lowered &m, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &d) {
  return recession_of(m, s, time_left, terminate, d) == Recession::kImproves;
}

namespace {

// The program over the recession cones, min c'd with c'd >= -reach: a
// direction in d, none, nothing settled, or a direction check_ray refuses.
Recession direction_program(const Lowered &m, const SolveSettings &s, double time_left,
                            const std::atomic<bool> *terminate, double reach, std::vector<double> &d,
                            double *iterations) {
  const int n = m.num_cols(), rows = m.num_rows();
  // each bound or side that is finite closes its direction
  auto cone = [](double lo, double up, double &clo, double &cup) {
    clo = is_infinite(lo) ? -kInfinity : 0.0;
    cup = is_infinite(up) ? kInfinity : 0.0;
  };
  Lowered dir;
  dir.sense = 1;
  dir.lambda_weights = m.lambda_weights;
  bool open_column = false;
  std::vector<int> idx;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    double lo, up;
    cone(m.col_lower()[j], m.col_upper()[j], lo, up);
    open_column |= lo < 0.0 || up > 0.0;
    dir.add_col(m.cost_of(j), lo, up, false);
    if (m.cost_of(j) != 0.0) idx.push_back(j), val.push_back(m.cost_of(j));
  }
  if (!open_column || idx.empty()) return Recession::kNone;
  const int *index = m.row_index();
  const double *value = m.row_value();
  for (int i = 0; i < rows; ++i) {
    double lo, up;
    cone(m.row_lower()[i], m.row_upper()[i], lo, up);
    dir.add_row(lo, up, std::vector<int>(index + m.start[i], index + m.start[i + 1]),
                std::vector<double>(value + m.start[i], value + m.start[i + 1]));
  }
  dir.add_row(-reach, kInfinity, idx, val);  // keeps the program bounded

  SolveSettings quiet = s;
  quiet.OutputFlag = 0;
  quiet.events = nullptr;
  HighsRun run(s.Threads);
  if (run.load(dir) || run.configure(quiet, dir, time_left)) return Recession::kUnsettled;
  RunOutcome o = run.run(dir, quiet, nullptr, terminate);
  if (iterations) *iterations += o.iterations;
  if (o.model_status != kHighsModelStatusOptimal || !o.has_primal) return Recession::kUnsettled;
  if (!(o.obj < -0.5 * reach)) return Recession::kNone;  // the cone's optimum is 0 or -reach
  d.assign(o.col_value.begin(), o.col_value.begin() + n);
  return check_ray(m, d).empty() ? Recession::kImproves : Recession::kRefused;
}

// How far a second program reaches where the first's direction was
// refused: a direction that leaves a row by 2.5e-15 per unit there leaves
// it by 2.5e-6 here, beyond the program's tolerance, so that it looks for
// another.
constexpr double kFarReach = 1e9;

}  // namespace

Recession recession_of(const Lowered &m, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                       std::vector<double> &d, double *iterations) {
  const auto start = std::chrono::steady_clock::now();
  const Recession first = direction_program(m, s, time_left, terminate, 1.0, d, iterations);
  if (first != Recession::kRefused) return first;
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Recession far = direction_program(m, s, time_left - spent, terminate, kFarReach, d, iterations);
  return far == Recession::kImproves || far == Recession::kNone ? far : Recession::kRefused;
}

Lowered without_caps(const Lowered &m, const std::vector<Lowered::Capped> &capped) {
  Lowered open = m;
  open.own_columns();
  open.own_row_sides();
  for (const Lowered::Capped &c : capped) {
    if (c.col < open.num_cols()) open.upper[c.col] = c.upper;
    if (c.row >= 0 && c.row < open.num_rows()) open.rupper[c.row] = kInfinity;
  }
  return open;
}

}  // namespace vrx
