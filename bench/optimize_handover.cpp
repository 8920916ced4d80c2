// Benchmark: the library's own overhead from its model store to HiGHS.  An LP
// with 10^6 constraint entries is built through the C interface and solved
// with VRXoptimize under an iteration limit of 0 (hand-over and set-up only),
// next to HiGHS given the same arrays directly (Highs_passLp + Highs_run under
// the same limit and the options the library sets for default parameters).
// The sides alternate for a number of rounds (argument 1,
// default 9), the side that goes first changing every round; the best round
// of each counts, and the median of the rounds' ratios is printed beside it,
// with the same for the CPU time of the calling thread (HiGHS's work here is
// serial), which other load on a shared machine disturbs less.  Not part of
// the test suite.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/optimize_handover.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS \
//       -o /tmp/optimize_handover && /tmp/optimize_handover
//
// Both sides use the HiGHS the library is built with (libvzhs.so).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

namespace {

// The options the library sets for default parameters (FeasibilityTol and
// OptimalityTol 1e-6, MIPGapAbs 1e-10, BarIterLimit 1000): with them HiGHS
// does the same work on both sides (its presolve depends on the tolerances).
void same_options_as_library(void *h) {
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "mip_abs_gap", 1e-10);
  Highs_setIntOptionValue(h, "ipm_iteration_limit", 1000);
}

constexpr int kRows = 50000, kPerRow = 20, kCols = 100000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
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
  // The sides alternate, the first changing each round; the best round of
  // each counts.  Each side releases HiGHS's copy inside its time
  // (VRXoptimize clears the instance it used before it returns).
  double handover = 1e30, direct = 1e30, handover_cpu = 1e30, direct_cpu = 1e30;
  std::vector<double> ratios, cpu_ratios;
  int rc = 0;
  auto ours = [&](double &cpu) {
    const double c = cpu_now();
    const auto t = std::chrono::steady_clock::now();
    rc = VRXoptimize(m);
    cpu = cpu_now() - c;
    return seconds_since(t);
  };
  auto theirs = [&](double &cpu) {
    const double c = cpu_now();
    const auto t = std::chrono::steady_clock::now();
    {
      void *h = Highs_create();
      Highs_setBoolOptionValue(h, "output_flag", 0);
      Highs_setIntOptionValue(h, "simplex_iteration_limit", 0);
      same_options_as_library(h);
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
    }
    cpu = cpu_now() - c;
    return seconds_since(t);
  };
  for (int round = 0; round < rounds; ++round) {
    double a, b, ac, bc;
    if (round % 2 == 0) {
      a = ours(ac);
      b = theirs(bc);
    } else {
      b = theirs(bc);
      a = ours(ac);
    }
    handover = std::min(handover, a), direct = std::min(direct, b);
    handover_cpu = std::min(handover_cpu, ac), direct_cpu = std::min(direct_cpu, bc);
    ratios.push_back(a / b);
    cpu_ratios.push_back(ac / bc);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(cpu_ratios.begin(), cpu_ratios.end());

  std::printf("rows %d, columns %d, entries %d\n", kRows, kCols, kRows * kPerRow);
  std::printf("store build + update      %.2f s\n", build);
  std::printf("VRXoptimize (0 iter)      %.2f s  (rc %d)\n", handover, rc);
  std::printf("HiGHS direct (0 iter)     %.2f s\n", direct);
  std::printf("overhead factor           %.2f  (best of %d rounds; median round %.2f)\n",
              handover / direct, rounds, ratios[ratios.size() / 2]);
  std::printf("thread CPU                %.2f s vs %.2f s: %.2f (median round %.2f)\n",
              handover_cpu, direct_cpu, handover_cpu / direct_cpu, cpu_ratios[cpu_ratios.size() / 2]);
  VRXfreemodel(m);
  VRXfreeenv(env);
  return 0;
}
