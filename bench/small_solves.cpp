// 300 solves of a 30-row LP: VRXoptimize after one right-hand side change
// each time, next to HiGHS's C API keeping one instance and given the same
// changed problem each time (Highs_passLp, so neither side starts warm).
//
// Each round makes the same 300 changes on both sides, starting from the
// same right-hand sides; within a round the sides alternate in blocks of
// 10 solves, each side's time adding up over its blocks.  One untimed
// solve per side comes first: HiGHS starts its worker threads in the first
// solve of the process, which only the side going first would otherwise
// pay (its cost is printed).  Prints the best
// and the median round of each side, their ratio (target 1.2) and the
// range of the rounds' own ratios.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/small_solves.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS \
//       -o /tmp/small_solves && /tmp/small_solves [rounds, default 7]
//
// Both sides link the one HiGHS the library ships (libvzhs.so).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

namespace {

constexpr int kRows = 30, kCols = 40, kSolves = 300;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Lp {
  std::vector<double> obj, lb, ub, rlo, rup;
  std::vector<int> start{0}, ind;
  std::vector<double> val;
};

Lp make_lp() {
  std::mt19937 rnd(3);
  std::uniform_real_distribution<double> coef(1.0, 9.0), cost(1.0, 5.0), rhs(50.0, 100.0);
  Lp lp;
  lp.obj.resize(kCols);
  lp.lb.assign(kCols, 0.0);
  lp.ub.assign(kCols, 1e30);
  lp.rlo.assign(kRows, -1e30);
  lp.rup.resize(kRows);
  for (double &c : lp.obj) c = cost(rnd);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j)
      if (rnd() % 3 == 0) lp.ind.push_back(j), lp.val.push_back(coef(rnd));
    lp.start.push_back(static_cast<int>(lp.ind.size()));
    lp.rup[i] = rhs(rnd);
  }
  return lp;
}

// The right-hand side of the k-th change.
double changed_rhs(const Lp &lp, int k) { return lp.rup[k % kRows] + 1.0 + k; }

struct Library {
  const Lp &lp;
  VRXenv *env = nullptr;
  VRXmodel *m = nullptr;

  explicit Library(const Lp &p) : lp(p) {
    VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                           nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    VRXsetintparam(env, "OutputFlag", 0);
    VRXstartenv(env);
    VRXnewmodel(env, &m, "small", kCols, const_cast<double *>(lp.obj.data()),
                const_cast<double *>(lp.lb.data()), nullptr, nullptr, nullptr);
    VRXsetintattr(m, "ModelSense", -1);
    for (int i = 0; i < kRows; ++i)
      VRXaddconstr(m, lp.start[i + 1] - lp.start[i], const_cast<int *>(lp.ind.data()) + lp.start[i],
                   const_cast<double *>(lp.val.data()) + lp.start[i], '<', lp.rup[i], nullptr);
    VRXupdatemodel(m);
  }
  ~Library() {
    VRXfreemodel(m);
    VRXfreeenv(env);
  }
  void reset() {
    for (int i = 0; i < kRows; ++i) VRXsetdblattrelement(m, "RHS", i, lp.rup[i]);
    VRXupdatemodel(m);
  }
  double solve(int k) {
    double v = 0.0;
    VRXsetdblattrelement(m, "RHS", k % kRows, changed_rhs(lp, k));
    VRXoptimize(m);
    VRXgetdblattr(m, "ObjVal", &v);
    return v;
  }
};

struct Direct {
  const Lp &lp;
  void *h = Highs_create();
  std::vector<double> cur;

  explicit Direct(const Lp &p) : lp(p), cur(p.rup) { Highs_setBoolOptionValue(h, "output_flag", 0); }
  ~Direct() { Highs_destroy(h); }
  void reset() { cur = lp.rup; }
  double solve(int k) {
    cur[k % kRows] = changed_rhs(lp, k);
    Highs_passLp(h, kCols, kRows, static_cast<int>(lp.ind.size()), kHighsMatrixFormatRowwise,
                 kHighsObjSenseMaximize, 0.0, lp.obj.data(), lp.lb.data(), lp.ub.data(),
                 lp.rlo.data(), cur.data(), lp.start.data(), lp.ind.data(), lp.val.data());
    Highs_run(h);
    return Highs_getObjectiveValue(h);
  }
};

// One round: kSolves solves on each side, timed per side, in blocks of
// kBlock solves that alternate between the sides (which side opens the
// round alternates too), so that both meet the same load on a shared
// machine.  `lib_sum`/`direct_sum` get the objective values' sums.
constexpr int kBlock = 10;

void run_round(Library &lib, Direct &direct, bool lib_first, double &lib_time, double &direct_time,
               double &lib_sum, double &direct_sum) {
  lib.reset();
  direct.reset();
  lib_time = direct_time = lib_sum = direct_sum = 0.0;
  auto lib_block = [&](int from) {
    const double t = now();
    for (int k = from; k < from + kBlock; ++k) lib_sum += lib.solve(k);
    lib_time += now() - t;
  };
  auto direct_block = [&](int from) {
    const double t = now();
    for (int k = from; k < from + kBlock; ++k) direct_sum += direct.solve(k);
    direct_time += now() - t;
  };
  for (int from = 0; from < kSolves; from += kBlock) {
    if (lib_first) {
      lib_block(from);
      direct_block(from);
    } else {
      direct_block(from);
      lib_block(from);
    }
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Lp lp = make_lp();
  Library lib(lp);
  Direct direct(lp);

  // the first solve of the process starts HiGHS's threads
  double t = now();
  lib.solve(0);
  const double first_lib = now() - t;
  t = now();
  direct.solve(0);
  const double first_direct = now() - t;

  std::vector<double> lib_t, direct_t, ratios;
  double lib_sum = 0.0, direct_sum = 0.0;
  for (int r = 0; r < rounds; ++r) {
    double a, b;
    run_round(lib, direct, r % 2 == 0, a, b, lib_sum, direct_sum);
    lib_t.push_back(a);
    direct_t.push_back(b);
    ratios.push_back(a / b);
  }
  const double lib_best = *std::min_element(lib_t.begin(), lib_t.end());
  const double direct_best = *std::min_element(direct_t.begin(), direct_t.end());
  std::printf("%d solves of a %d-row LP, %d rounds: VRXoptimize best %.4f s (median %.4f), "
              "HiGHS one instance best %.4f s (median %.4f)\n",
              kSolves, kRows, rounds, lib_best, median(lib_t), direct_best, median(direct_t));
  std::printf("ratio of the bests %.3f (target 1.2); ratio per round %.3f-%.3f, median %.3f\n",
              lib_best / direct_best, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), median(ratios));
  std::printf("first solve of the process (untimed above): VRXoptimize %.2f ms, then HiGHS %.2f ms; "
              "objective sums %.6g / %.6g\n",
              first_lib * 1e3, first_direct * 1e3, lib_sum, direct_sum);
  return std::abs(lib_sum - direct_sum) <= 1e-9 * std::abs(direct_sum) ? 0 : 1;
}
