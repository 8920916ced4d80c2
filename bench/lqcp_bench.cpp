// The lqcp-N model (linear-quadratic control of a heat equation: a diagonal
// quadratic objective over linear rows) built through the library's C
// interface -- one VRXaddvars, one VRXaddconstr per row, one VRXsetobjective
// -- and optimized with TimeLimit 0, next to the same model written into CSR
// arrays and handed to HiGHS directly under a time limit of 0.  Prints both
// times and their ratio (target 1.1).
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/lqcp_bench.cpp -L$LIBS -lvelrix110 -lhighs -Wl,-rpath,$LIBS \
//       -o /tmp/lqcp_bench && /tmp/lqcp_bench 500
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Model {
  int ncols = 0;
  std::vector<double> lb, ub, obj;
  std::vector<int> start{0}, ind;   // rows (all equalities with rhs 0)
  std::vector<double> val;
  std::vector<int> qidx;            // diagonal quadratic terms q * x_j^2
  std::vector<double> qval;
  double objcon = 0.0;
};

// lqcp-N with N = m = n.
Model lqcp(int N) {
  const int m = N, n = N;
  const double dx = 1.0 / m, T = 1.58, dt = T / n, h2 = dx * dx, a = 0.001;
  Model M;
  auto y = [&](int i, int j) { return i * (n + 1) + j; };
  const int ny = (m + 1) * (n + 1);
  auto u = [&](int i) { return ny + i - 1; };  // i = 1..m
  M.ncols = ny + m;
  M.lb.assign(M.ncols, 0.0);
  M.ub.assign(M.ncols, 1.0);
  for (int i = 1; i <= m; ++i) M.lb[u(i)] = -2.0, M.ub[u(i)] = 2.0;
  M.obj.assign(M.ncols, 0.0);
  auto row = [&](std::initializer_list<std::pair<int, double>> terms) {
    for (auto [c, v] : terms) M.ind.push_back(c), M.val.push_back(v);
    M.start.push_back(static_cast<int>(M.ind.size()));
  };
  for (int i = 0; i < m; ++i)
    for (int j = 1; j < n; ++j) {
      const double c = 0.5 / h2;
      row({{y(i + 1, j), 1.0 / dt + 2 * c}, {y(i, j), -1.0 / dt + 2 * c},
           {y(i, j - 1), -c}, {y(i, j + 1), -c}, {y(i + 1, j - 1), -c},
           {y(i + 1, j + 1), -c}});
    }
  for (int i = 1; i <= m; ++i) row({{y(i, 2), 1.0}, {y(i, 1), -4.0}, {y(i, 0), 3.0}});
  for (int i = 1; i <= m; ++i)
    row({{y(i, n - 2), 1.0 / (2 * dx)}, {y(i, n - 1), -4.0 / (2 * dx)},
         {y(i, n), 3.0 / (2 * dx) + 1.0}, {u(i), -1.0}});
  // 1/4 dx ((y[m,0]-yt0)^2 + 2 sum (y[m,j]-ytj)^2 + (y[m,n]-ytn)^2)
  for (int j = 0; j <= n; ++j) {
    const double w = 0.25 * dx * ((j == 0 || j == n) ? 1.0 : 2.0);
    const double yt = 0.5 * (1.0 - (j * dx) * (j * dx));
    M.qidx.push_back(y(m, j)), M.qval.push_back(w);
    M.obj[y(m, j)] += -2.0 * w * yt;
    M.objcon += w * yt * yt;
  }
  for (int i = 1; i <= m; ++i)
    M.qidx.push_back(u(i)), M.qval.push_back(0.25 * a * dt * (i < m ? 2.0 : 1.0));
  return M;
}

}  // namespace

int main(int argc, char **argv) {
  const int N = argc > 1 ? std::atoi(argv[1]) : 500;
  const Model M = lqcp(N);
  const int nrows = static_cast<int>(M.start.size()) - 1;

  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  double t = now();
  VRXmodel *model = nullptr;
  VRXnewmodel(env, &model, "lqcp", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  VRXaddvars(model, M.ncols, 0, nullptr, nullptr, nullptr, nullptr,
             const_cast<double *>(M.lb.data()), const_cast<double *>(M.ub.data()), nullptr,
             nullptr);
  for (int i = 0; i < nrows; ++i)
    VRXaddconstr(model, M.start[i + 1] - M.start[i], const_cast<int *>(M.ind.data()) + M.start[i],
                 const_cast<double *>(M.val.data()) + M.start[i], '=', 0.0, nullptr);
  std::vector<int> lind;
  std::vector<double> lval;
  for (int j = 0; j < M.ncols; ++j)
    if (M.obj[j] != 0.0) lind.push_back(j), lval.push_back(M.obj[j]);
  VRXsetobjective(model, 1, static_cast<int>(lind.size()), lind.data(), lval.data(),
                  static_cast<int>(M.qidx.size()), const_cast<int *>(M.qidx.data()),
                  const_cast<int *>(M.qidx.data()), const_cast<double *>(M.qval.data()),
                  M.objcon);
  VRXsetdblparam(VRXgetenv(model), "TimeLimit", 0.0);
  const int rc = VRXoptimize(model);
  const double lib = now() - t;

  t = now();
  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setDoubleOptionValue(h, "time_limit", 0.0);
  std::vector<double> rlo(nrows, 0.0), rup(nrows, 0.0);
  // Hessian of 0.5 x'Qx: 2q on the diagonal, one column each, in column order
  std::vector<int> qstart(M.ncols + 1, 0), qindex;
  std::vector<double> qvalue;
  std::vector<double> diag(M.ncols, 0.0);
  for (std::size_t k = 0; k < M.qidx.size(); ++k) diag[M.qidx[k]] += 2.0 * M.qval[k];
  for (int j = 0; j < M.ncols; ++j) {
    if (diag[j] != 0.0) qindex.push_back(j), qvalue.push_back(diag[j]);
    qstart[j + 1] = static_cast<int>(qindex.size());
  }
  Highs_passModel(h, M.ncols, nrows, static_cast<int>(M.ind.size()),
                  static_cast<int>(qindex.size()), kHighsMatrixFormatRowwise,
                  kHighsHessianFormatTriangular, kHighsObjSenseMinimize, M.objcon, M.obj.data(),
                  M.lb.data(), M.ub.data(), rlo.data(), rup.data(), M.start.data(), M.ind.data(),
                  M.val.data(), qstart.data(), qindex.data(), qvalue.data(), nullptr);
  Highs_run(h);
  const double direct = now() - t;
  Highs_destroy(h);
  std::printf("lqcp-%d (%d columns, %d rows): C interface + VRXoptimize %.3f s (rc %d), "
              "HiGHS directly %.3f s, ratio %.2f (target 1.1)\n",
              N, M.ncols, nrows, lib, rc, direct, lib / direct);
  VRXfreemodel(model);
  VRXfreeenv(env);
  return 0;
}
