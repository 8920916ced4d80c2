// Benchmark: an LP with 10^6 constraint entries handed to HiGHS through the
// solve engine (SolveProblem -> vrx::solve) against the same arrays passed to
// HiGHS directly (Highs_passLp + Highs_run).  Built and run by
// solve_handover.sh; not part of the test suite.
//
//   solve_handover [--full]
// Without --full both sides stop before the first simplex iteration
// (iteration limit 0), so the times compare hand-over and set-up alone;
// with --full both solve to optimality (minutes).  Both use the same
// tolerances; the engine's remaining extra time in a full solve is mostly
// HiGHS calling its interrupt callback, which is how a solve can be stopped.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "solve/engine.hpp"

#include <interfaces/highs_c_api.h>

namespace {

constexpr int kRows = 50000, kPerRow = 20, kCols = 100000;

struct Arrays {
  std::vector<double> cost, lower, upper, rlower, rupper, value;
  std::vector<int> start, index;
};

// max c.x  s.t.  each row: 20 entries in [1, 10] . x <= rhs in [900, 1200],
// 0 <= x <= 10 (some rows bind, so a full solve stays short)
Arrays make_lp() {
  std::mt19937 rnd(7);
  std::uniform_real_distribution<double> coef(1.0, 10.0), c(1.0, 5.0), r(900.0, 1200.0);
  std::uniform_int_distribution<int> col(0, kCols - 1);
  Arrays a;
  for (int j = 0; j < kCols; ++j) a.cost.push_back(c(rnd)), a.lower.push_back(0.0), a.upper.push_back(10.0);
  a.start.push_back(0);
  for (int i = 0; i < kRows; ++i) {
    for (int k = 0; k < kPerRow; ++k) a.index.push_back((i * 37 + k * 4999 + col(rnd) % 3) % kCols), a.value.push_back(coef(rnd));
    a.start.push_back(static_cast<int>(a.index.size()));
    a.rlower.push_back(-std::numeric_limits<double>::infinity());
    a.rupper.push_back(r(rnd));
  }
  return a;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

double run_engine(const Arrays &a, bool full) {
  // the store would move its vectors in; here they are copied
  auto t0 = std::chrono::steady_clock::now();
  vrx::SolveProblem p;
  p.lb = a.lower, p.ub = a.upper, p.obj = a.cost;
  p.rstart.assign(a.start.begin(), a.start.end());
  p.rindex = a.index, p.rvalue = a.value;
  p.sense.assign(kRows, '<');
  p.rhs = a.rupper;
  p.objsense = -1;
  vrx::SolveSettings s;
  s.OutputFlag = 0;
  s.Presolve = 0;
  if (!full) s.IterationLimit = 0;
  vrx::SolveResult r;
  std::string error;
  const double fill = seconds_since(t0);
  const int rc = vrx::solve(p, s, nullptr, nullptr, r, error);
  const double engine = seconds_since(t0);
  std::printf("engine : %8.3f s (filling the arrays %.3f s) status %d objective %.6g %s\n", engine, fill,
              r.status, r.objval, rc ? error.c_str() : "");
  return engine;
}

double run_direct(const Arrays &a, bool full) {
  auto t0 = std::chrono::steady_clock::now();
  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setStringOptionValue(h, "presolve", "off");
  if (!full) Highs_setIntOptionValue(h, "simplex_iteration_limit", 0);
  // the engine's default tolerances (FeasibilityTol, OptimalityTol 1e-6)
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", 1e-6);
  Highs_passLp(h, kCols, kRows, static_cast<HighsInt>(a.value.size()), kHighsMatrixFormatRowwise,
               kHighsObjSenseMaximize, 0.0, a.cost.data(), a.lower.data(), a.upper.data(),
               a.rlower.data(), a.rupper.data(), a.start.data(), a.index.data(), a.value.data());
  Highs_run(h);
  std::vector<double> x(kCols), d(kCols), rv(kRows), rd(kRows);
  Highs_getSolution(h, x.data(), d.data(), rv.data(), rd.data());
  const double direct = seconds_since(t0);
  std::printf("direct : %8.3f s status %d objective %.6g\n", direct, static_cast<int>(Highs_getModelStatus(h)),
              Highs_getObjectiveValue(h));
  Highs_destroy(h);
  return direct;
}

int main(int argc, char **argv) {
  const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
  const Arrays a = make_lp();
  std::printf("LP: %d rows, %d columns, %zu entries; %s\n", kRows, kCols, a.value.size(),
              full ? "solved to optimality" : "stopped before the first iteration");
  run_direct(a, full);  // warm-up: HiGHS's one-time start-up is nobody's cost
  double engine = 0.0, direct = 0.0;
  for (int round = 0; round < 2; ++round) {
    engine += run_engine(a, full);
    direct += run_direct(a, full);
  }
  std::printf("engine / direct: %.2f\n", engine / direct);
  return 0;
}
