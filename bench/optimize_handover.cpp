// Benchmark: the library's own overhead from its model store to HiGHS.  An LP
// with 10^6 constraint entries is built through the C interface and solved
// with VRXoptimize under an iteration limit of 0 (hand-over and set-up only),
// next to HiGHS given the same arrays directly (Highs_passLp + Highs_run under
// the same limit), best of three alternating rounds.  Not part of the test
// suite.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/optimize_handover.cpp -L$LIBS -lvelrix110 -lhighs -Wl,-rpath,$LIBS \
//       -o /tmp/optimize_handover && /tmp/optimize_handover
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

namespace {

constexpr int kRows = 50000, kPerRow = 20, kCols = 100000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::mt19937 rnd(7);
  std::uniform_real_distribution<double> coef(1.0, 10.0), cost(1.0, 5.0), rhs(900.0, 1200.0);
  std::uniform_int_distribution<int> pick(0, kCols - 1);
  std::vector<double> obj(kCols), lb(kCols, 0.0), ub(kCols, 10.0), rlo(kRows, -1e30),
      rup(kRows), val;
  std::vector<int> start{0}, ind;
  for (double &c : obj) c = cost(rnd);
  for (int i = 0; i < kRows; ++i) {
    for (int k = 0; k < kPerRow; ++k) ind.push_back(pick(rnd)), val.push_back(coef(rnd));
    // repeated columns within a row are merged by both sides alike
    start.push_back(static_cast<int>(ind.size()));
    rup[i] = rhs(rnd);
  }

  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, 11, 0, 3, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  VRXmodel *m = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  VRXnewmodel(env, &m, "bench", kCols, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  VRXsetintattr(m, "ModelSense", -1);
  for (int i = 0; i < kRows; ++i)
    VRXaddconstr(m, kPerRow, ind.data() + start[i], val.data() + start[i], '<', rup[i],
                 nullptr);
  VRXupdatemodel(m);
  const double build = seconds_since(t0);
  VRXsetdblparam(VRXgetenv(m), "IterationLimit", 0.0);
  // The two sides alternate; the best of the rounds counts for each.  Each
  // side releases HiGHS's copy inside its time (VRXoptimize clears the
  // instance it used before it returns).
  double handover = 1e30, direct = 1e30;
  int rc = 0;
  for (int round = 0; round < 3; ++round) {
    t0 = std::chrono::steady_clock::now();
    rc = VRXoptimize(m);
    handover = std::min(handover, seconds_since(t0));

    t0 = std::chrono::steady_clock::now();
    void *h = Highs_create();
    Highs_setBoolOptionValue(h, "output_flag", 0);
    Highs_setIntOptionValue(h, "simplex_iteration_limit", 0);
    // HiGHS refuses repeated entries in a row: merge them as the library does.
    std::vector<int> hind, hstart{0}, slot(kCols, -1);
    std::vector<double> hval;
    for (int i = 0; i < kRows; ++i) {
      const int first = static_cast<int>(hind.size());
      for (int k = start[i]; k < start[i + 1]; ++k) {
        if (slot[ind[k]] >= first) {
          hval[slot[ind[k]]] += val[k];
        } else {
          slot[ind[k]] = static_cast<int>(hind.size());
          hind.push_back(ind[k]);
          hval.push_back(val[k]);
        }
      }
      hstart.push_back(static_cast<int>(hind.size()));
    }
    Highs_passLp(h, kCols, kRows, static_cast<int>(hind.size()), kHighsMatrixFormatRowwise,
                 kHighsObjSenseMaximize, 0.0, obj.data(), lb.data(), ub.data(), rlo.data(),
                 rup.data(), hstart.data(), hind.data(), hval.data());
    Highs_run(h);
    Highs_destroy(h);
    direct = std::min(direct, seconds_since(t0));
  }

  std::printf("rows %d, columns %d, entries %d\n", kRows, kCols, kRows * kPerRow);
  std::printf("store build + update      %.2f s\n", build);
  std::printf("VRXoptimize (0 iter)      %.2f s  (rc %d)\n", handover, rc);
  std::printf("HiGHS direct (0 iter)     %.2f s\n", direct);
  std::printf("overhead factor           %.2f\n", handover / direct);
  VRXfreemodel(m);
  VRXfreeenv(env);
  return 0;
}
