// The tiny LP the re-solve benchmarks solve over and over (resolve_c.cpp,
// resolve_threads.cpp): min c'x over rows a'x <= b with 0 <= x <= 10, a
// random LP of the same kind as resolve_bench.py's.
#pragma once

#include <random>
#include <vector>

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
