// The tiny LP the re-solve benchmarks solve over and over (resolve_c.cpp,
// resolve_threads.cpp): min c'x over rows a'x <= b with 0 <= x <= 10, a
// random LP of the same kind as resolve_bench.py's.
#pragma once

#include <random>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

struct Lp {
  std::vector<double> obj, lb, ub, rlo, rup;
  std::vector<int> start{0}, ind;
  std::vector<double> val;
};

// Drawn from `rnd` (seeded 5 by both benchmarks).
inline Lp random_lp(int cols, int rows, std::mt19937 &rnd) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Lp lp;
  for (int j = 0; j < cols; ++j) lp.obj.push_back(-(1.0 + 2.0 * u(rnd)));
  lp.lb.assign(cols, 0.0);
  lp.ub.assign(cols, 10.0);
  lp.rlo.assign(rows, -1e30);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j)
      if (u(rnd) < 0.6) lp.ind.push_back(j), lp.val.push_back(0.5 + 1.5 * u(rnd));
    if (static_cast<int>(lp.ind.size()) == lp.start.back()) lp.ind.push_back(0), lp.val.push_back(1.0);
    lp.start.push_back(static_cast<int>(lp.ind.size()));
    lp.rup.push_back(8.0 + 7.0 * u(rnd));
  }
  return lp;
}

// The LP as a model of the library (its environment in *env), solved once.
inline VRXmodel *library_model(const Lp &lp, int threads, VRXenv **env) {
  const int cols = static_cast<int>(lp.obj.size()), rows = static_cast<int>(lp.rup.size());
  VRXmodel *m = nullptr;
  VRXemptyenvadvinternal(env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL, nullptr, nullptr,
                         nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(*env, "OutputFlag", 0);
  VRXsetintparam(*env, "Threads", threads);
  VRXstartenv(*env);
  VRXnewmodel(*env, &m, "small", cols, const_cast<double *>(lp.obj.data()), const_cast<double *>(lp.lb.data()),
              const_cast<double *>(lp.ub.data()), nullptr, nullptr);
  for (int i = 0; i < rows; ++i)
    VRXaddconstr(m, lp.start[i + 1] - lp.start[i], const_cast<int *>(lp.ind.data()) + lp.start[i],
                 const_cast<double *>(lp.val.data()) + lp.start[i], '<', lp.rup[i], nullptr);
  VRXoptimize(m);
  return m;
}

// The LP in an instance of HiGHS alone (threads 0: HiGHS's option left
// unset), solved once.
inline void *highs_instance(const Lp &lp, int threads) {
  const int cols = static_cast<int>(lp.obj.size()), rows = static_cast<int>(lp.rup.size());
  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  if (threads > 0) Highs_setIntOptionValue(h, "threads", threads);
  Highs_passLp(h, cols, rows, static_cast<int>(lp.ind.size()), kHighsMatrixFormatRowwise, kHighsObjSenseMinimize,
               0.0, lp.obj.data(), lp.lb.data(), lp.ub.data(), lp.rlo.data(), lp.rup.data(), lp.start.data(),
               lp.ind.data(), lp.val.data());
  Highs_run(h);
  return h;
}
