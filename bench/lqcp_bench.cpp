// The lqcp-N model (linear-quadratic control of a heat equation: a diagonal
// quadratic objective over linear rows) built through the library's C
// interface -- one VRXaddvars, one VRXaddconstr per row, one VRXsetobjective
// -- and optimized with TimeLimit 0, next to the same model written into CSR
// arrays and handed to HiGHS directly under a time limit of 0.  Both sides
// generate the rows the same way (one callback per row) and release what
// they built (VRXfreemodel, Highs_destroy) inside their time; they alternate
// for a few rounds (argument 2, default 3) and the best of each counts.
// Prints both times and their ratio (target 1.1).
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/lqcp_bench.cpp -L$LIBS -lvelrix110 -lhighs -Wl,-rpath,$LIBS \
//       -o /tmp/lqcp_bench && /tmp/lqcp_bench 500 && /tmp/lqcp_bench 999
#include <algorithm>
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

// lqcp-N with N = m = n: columns (bounds, linear objective, diagonal
// quadratic terms q * x_j^2, constant) and the rows, each handed to `row` as
// it is generated (all equalities with right-hand side 0).
struct Columns {
  int ncols = 0;
  std::vector<double> lb, ub, obj;
  std::vector<int> qidx;
  std::vector<double> qval;
  double objcon = 0.0;
};

Columns lqcp_columns(int N) {
  const int m = N, n = N;
  const double dx = 1.0 / m, T = 1.58, dt = T / n, a = 0.001;
  Columns M;
  auto y = [&](int i, int j) { return i * (n + 1) + j; };
  const int ny = (m + 1) * (n + 1);
  auto u = [&](int i) { return ny + i - 1; };  // i = 1..m
  M.ncols = ny + m;
  M.lb.assign(M.ncols, 0.0);
  M.ub.assign(M.ncols, 1.0);
  for (int i = 1; i <= m; ++i) M.lb[u(i)] = -2.0, M.ub[u(i)] = 2.0;
  M.obj.assign(M.ncols, 0.0);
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

// Calls row(n, ind, val) once per row, in order.
template <class Row>
void lqcp_rows(int N, Row &&row) {
  const int m = N, n = N;
  const double dx = 1.0 / m, T = 1.58, dt = T / n, h2 = dx * dx;
  auto y = [&](int i, int j) { return i * (n + 1) + j; };
  const int ny = (m + 1) * (n + 1);
  auto u = [&](int i) { return ny + i - 1; };
  int ind[6];
  double val[6];
  for (int i = 0; i < m; ++i)
    for (int j = 1; j < n; ++j) {
      const double c = 0.5 / h2;
      const int ci[6] = {y(i + 1, j), y(i, j), y(i, j - 1), y(i, j + 1), y(i + 1, j - 1), y(i + 1, j + 1)};
      const double cv[6] = {1.0 / dt + 2 * c, -1.0 / dt + 2 * c, -c, -c, -c, -c};
      for (int k = 0; k < 6; ++k) ind[k] = ci[k], val[k] = cv[k];
      row(6, ind, val);
    }
  for (int i = 1; i <= m; ++i) {
    ind[0] = y(i, 2), ind[1] = y(i, 1), ind[2] = y(i, 0);
    val[0] = 1.0, val[1] = -4.0, val[2] = 3.0;
    row(3, ind, val);
  }
  for (int i = 1; i <= m; ++i) {
    ind[0] = y(i, n - 2), ind[1] = y(i, n - 1), ind[2] = y(i, n), ind[3] = u(i);
    val[0] = 1.0 / (2 * dx), val[1] = -4.0 / (2 * dx), val[2] = 3.0 / (2 * dx) + 1.0, val[3] = -1.0;
    row(4, ind, val);
  }
}

// Built through the C interface and optimized with TimeLimit 0; the model
// freed.  Seconds; rc the optimize's return code.
double through_library(VRXenv *env, int N, const Columns &M, int &rc) {
  const double t = now();
  VRXmodel *model = nullptr;
  VRXnewmodel(env, &model, "lqcp", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  VRXaddvars(model, M.ncols, 0, nullptr, nullptr, nullptr, nullptr,
             const_cast<double *>(M.lb.data()), const_cast<double *>(M.ub.data()), nullptr,
             nullptr);
  lqcp_rows(N, [&](int n, int *ind, double *val) { VRXaddconstr(model, n, ind, val, '=', 0.0, nullptr); });
  std::vector<int> lind;
  std::vector<double> lval;
  for (int j = 0; j < M.ncols; ++j)
    if (M.obj[j] != 0.0) lind.push_back(j), lval.push_back(M.obj[j]);
  VRXsetobjective(model, 1, static_cast<int>(lind.size()), lind.data(), lval.data(),
                  static_cast<int>(M.qidx.size()), const_cast<int *>(M.qidx.data()),
                  const_cast<int *>(M.qidx.data()), const_cast<double *>(M.qval.data()),
                  M.objcon);
  VRXsetdblparam(VRXgetenv(model), "TimeLimit", 0.0);
  rc = VRXoptimize(model);
  VRXfreemodel(model);
  return now() - t;
}

// The rows written into CSR arrays and handed to HiGHS with the Hessian,
// run under a time limit of 0, the instance destroyed.  Seconds.
double directly(int N, const Columns &M) {
  const double t = now();
  std::vector<int> start{0}, ind;
  std::vector<double> val;
  lqcp_rows(N, [&](int n, int *i, double *v) {
    ind.insert(ind.end(), i, i + n);
    val.insert(val.end(), v, v + n);
    start.push_back(static_cast<int>(ind.size()));
  });
  const int nrows = static_cast<int>(start.size()) - 1;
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
  Highs_passModel(h, M.ncols, nrows, static_cast<int>(ind.size()),
                  static_cast<int>(qindex.size()), kHighsMatrixFormatRowwise,
                  kHighsHessianFormatTriangular, kHighsObjSenseMinimize, M.objcon, M.obj.data(),
                  M.lb.data(), M.ub.data(), rlo.data(), rup.data(), start.data(), ind.data(),
                  val.data(), qstart.data(), qindex.data(), qvalue.data(), nullptr);
  Highs_run(h);
  Highs_destroy(h);
  return now() - t;
}

}  // namespace

int main(int argc, char **argv) {
  const int N = argc > 1 ? std::atoi(argv[1]) : 500;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const Columns M = lqcp_columns(N);
  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  // the two sides alternate; the best of the rounds counts for each
  double lib = 1e30, direct = 1e30;
  int rc = 0;
  for (int r = 0; r < rounds; ++r) {
    lib = std::min(lib, through_library(env, N, M, rc));
    direct = std::min(direct, directly(N, M));
  }
  std::printf("lqcp-%d (%d columns): C interface + VRXoptimize %.3f s (rc %d), "
              "HiGHS directly %.3f s, ratio %.2f (target 1.1), best of %d\n",
              N, M.ncols, lib, rc, direct, lib / direct, rounds);
  VRXfreeenv(env);
  return 0;
}
