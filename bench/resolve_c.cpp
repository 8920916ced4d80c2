// Warm re-solves from C++: the 10-variable LP of bench/resolve_bench.py, one
// cost changed before each of 1,000 solves, through the library
// (VRXsetdblattrelement "Obj", VRXoptimize, ObjVal and IterCount read) next
// to HiGHS's C API on one kept instance (Highs_changeColCost, Highs_run,
// the objective and the iteration count read), both on the HiGHS the
// library ships and with the same Threads value.  What the library adds to
// a warm re-solve, without the module and the interpreter.
//
// The sides alternate in blocks of 50 solves within a round (which side
// opens alternates too), so that both meet the same load on a shared
// machine; prints each side's median round, the median of the rounds'
// ratios and their range, and checks that the objective sums agree.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/resolve_c.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS \
//       -o /tmp/resolve_c && /tmp/resolve_c [threads, default 1] [rounds, default 9]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "resolve_lp.hpp"
#include "velrix_c.h"

namespace {

constexpr int kCols = 10, kRows = 6, kSolves = 1000, kBlock = 50;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The LP (resolve_lp.hpp) and the cost changes to make.
struct ResolveLp : Lp {
  std::vector<int> change_col;
  std::vector<double> change_cost;
};

ResolveLp make_lp() {
  std::mt19937 rnd(5);
  ResolveLp lp{random_lp(kCols, kRows, rnd), {}, {}};
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < kSolves; ++k) {
    lp.change_col.push_back(k % kCols);
    lp.change_cost.push_back(-(0.5 + 3.5 * u(rnd)));
  }
  return lp;
}

struct Library {
  const ResolveLp &lp;
  VRXenv *env = nullptr;
  VRXmodel *m = nullptr;
  double iters = 0.0;

  Library(const ResolveLp &p, int threads) : lp(p), m(library_model(p, threads, &env)) {}
  ~Library() {
    VRXfreemodel(m);
    VRXfreeenv(env);
  }
  double solve(int k) {
    double v = 0.0, it = 0.0;
    VRXsetdblattrelement(m, "Obj", lp.change_col[k], lp.change_cost[k]);
    VRXoptimize(m);
    VRXgetdblattr(m, "ObjVal", &v);
    VRXgetdblattr(m, "IterCount", &it);
    iters += it;
    return v;
  }
};

struct Direct {
  void *h = nullptr;
  const ResolveLp &lp;
  double iters = 0.0;

  Direct(const ResolveLp &p, int threads) : h(highs_instance(p, threads)), lp(p) {}
  ~Direct() { Highs_destroy(h); }
  double solve(int k) {
    Highs_changeColCost(h, lp.change_col[k], lp.change_cost[k]);
    Highs_run(h);
    HighsInt it = 0;
    Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
    iters += it;
    return Highs_getObjectiveValue(h);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const ResolveLp lp = make_lp();
  Library lib(lp, threads);
  Direct direct(lp, threads);
  std::vector<double> lt, dt, ratio;
  for (int r = 0; r < rounds; ++r) {
    double l = 0.0, d = 0.0, lsum = 0.0, dsum = 0.0;
    for (int from = 0; from < kSolves; from += kBlock) {
      for (int side = 0; side < 2; ++side) {
        const bool library = (side == 0) == (r % 2 == 0);
        const double t = now();
        for (int k = from; k < from + kBlock; ++k) (library ? lsum : dsum) += library ? lib.solve(k) : direct.solve(k);
        (library ? l : d) += now() - t;
      }
    }
    if (std::fabs(lsum - dsum) > 1e-6 * std::fabs(dsum)) {
      std::printf("objective sums differ: %.10g vs %.10g\n", lsum, dsum);
      return 1;
    }
    lt.push_back(l / kSolves * 1e6);
    dt.push_back(d / kSolves * 1e6);
    ratio.push_back(l / d);
  }
  std::printf("Threads %d, %d rounds of %d re-solves: library median %.1f us/solve, HiGHS direct %.1f us/solve; "
              "ratio by round median %.3f (%.3f-%.3f); iterations %.0f vs %.0f\n",
              threads, rounds, kSolves, median(lt), median(dt), median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
              lib.iters / rounds, direct.iters / rounds);
  return 0;
}
