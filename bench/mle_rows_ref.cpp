// Reference figure for bench/mlinexpr_ops.py: N rows of one term each (row i
// = 2 x_i, the rows of 2.0 * X for X of N variables) added to the library one
// VRXaddconstr at a time after one VRXaddvars, best of 5 rounds on fresh
// models.  Prints the seconds of the best round.
//
//   mle_rows_ref N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "solverapi/velrix_c.h"

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  VRXenv *env = nullptr;
  if (VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR,
                             VRX_VERSION_TECHNICAL, nullptr, nullptr, nullptr, nullptr, 0, 0,
                             nullptr) ||
      VRXsetintparam(env, "OutputFlag", 0) || VRXstartenv(env))
    return 1;
  double best = 1e300;
  for (int r = 0; r < 5; ++r) {
    VRXmodel *m = nullptr;
    if (VRXnewmodel(env, &m, "ref", n, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      int ind = i;
      double val = 2.0;
      if (VRXaddconstr(m, 1, &ind, &val, '<', 1.0, nullptr)) return 1;
    }
    if (VRXupdatemodel(m)) return 1;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    VRXfreemodel(m);
  }
  std::printf("%.6f\n", best);
  VRXfreeenv(env);
  return 0;
}
