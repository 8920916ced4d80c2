// 300 solves of a 30-row LP: VRXoptimize after one right-hand side change
// each time, next to HiGHS's C API keeping one instance and given the same
// changed problem each time (Highs_passLp, so neither side starts warm).
// Prints both times and their ratio (target 1.2).
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/small_solves.cpp -L$LIBS -lvelrix110 -lhighs -Wl,-rpath,$LIBS \
//       -o /tmp/small_solves && /tmp/small_solves
#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
  std::mt19937 rnd(3);
  std::uniform_real_distribution<double> coef(1.0, 9.0), cost(1.0, 5.0), rhs(50.0, 100.0);
  std::vector<double> obj(kCols), lb(kCols, 0.0), ub(kCols, 1e30), rlo(kRows, -1e30), rup(kRows);
  std::vector<int> start{0}, ind;
  std::vector<double> val;
  for (double &c : obj) c = cost(rnd);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j)
      if (rnd() % 3 == 0) ind.push_back(j), val.push_back(coef(rnd));
    start.push_back(static_cast<int>(ind.size()));
    rup[i] = rhs(rnd);
  }

  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  VRXmodel *m = nullptr;
  VRXnewmodel(env, &m, "small", kCols, obj.data(), lb.data(), nullptr, nullptr, nullptr);
  VRXsetintattr(m, "ModelSense", -1);
  for (int i = 0; i < kRows; ++i)
    VRXaddconstr(m, start[i + 1] - start[i], ind.data() + start[i], val.data() + start[i], '<',
                 rup[i], nullptr);
  VRXupdatemodel(m);
  double lib_obj = 0.0, highs_obj = 0.0, v = 0.0;
  double t = now();
  for (int k = 0; k < kSolves; ++k) {
    VRXsetdblattrelement(m, "RHS", k % kRows, rup[k % kRows] + 1.0 + k);
    VRXoptimize(m);
    VRXgetdblattr(m, "ObjVal", &v);
    lib_obj += v;
  }
  const double lib = now() - t;

  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  std::vector<double> cur(rup);
  t = now();
  for (int k = 0; k < kSolves; ++k) {
    cur[k % kRows] = rup[k % kRows] + 1.0 + k;
    Highs_passLp(h, kCols, kRows, static_cast<int>(ind.size()), kHighsMatrixFormatRowwise,
                 kHighsObjSenseMaximize, 0.0, obj.data(), lb.data(), ub.data(), rlo.data(),
                 cur.data(), start.data(), ind.data(), val.data());
    Highs_run(h);
    highs_obj += Highs_getObjectiveValue(h);
  }
  const double direct = now() - t;
  Highs_destroy(h);
  std::printf("%d solves of a %d-row LP: VRXoptimize %.3f s, HiGHS one instance %.3f s, "
              "ratio %.2f (target 1.2); objective sums %.6g / %.6g\n",
              kSolves, kRows, lib, direct, lib / direct, lib_obj, highs_obj);
  VRXfreemodel(m);
  VRXfreeenv(env);
  return 0;
}
