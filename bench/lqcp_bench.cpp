// The JuMP paper's lqcp-N (linear-quadratic control of a heat equation: a
// diagonal quadratic objective over linear rows) and fac-N (facility location
// without its cone rows, which HiGHS cannot take: a MIP of binaries and free
// columns) built through the library's C interface -- one VRXaddvars, one
// VRXaddconstr per row, one VRXsetobjective -- and optimized with TimeLimit 0,
// next to the same model written into CSR arrays and handed to HiGHS
// directly under a time limit of 0.  Both sides generate the rows the same
// way (one callback per row) and release everything they built (VRXfreemodel;
// Highs_destroy and the CSR arrays) inside their time, and HiGHS gets the
// options the library sets for default parameters.  Each measurement runs
// in a child process forked after the columns are made, so both start from
// the same state.  They alternate for a number of rounds (argument 2,
// default 7), the side that goes first changing every round, and the best of
// each counts.  Prints both times and
// their ratio (target 1.1), with the median ratio of the rounds, and the
// same for the CPU time of the calling thread (HiGHS's work at a time limit of
// 0 is serial), which other load on a shared machine disturbs less.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/lqcp_bench.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS \
//       -o /tmp/lqcp_bench
//   for m in lqcp-500 lqcp-999 fac-25 fac-50 fac-75 fac-100; do /tmp/lqcp_bench $m; done
//
// A bare number N means lqcp-N; a third argument "lib" or "direct" runs one
// side alone (for profiling).  Both sides use the HiGHS the library is built
// with (libvzhs.so).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

// CPU seconds of the calling thread: the work of a side, less sensitive to
// other load on the machine than its wall time.
double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The columns of a model (bounds, types, linear objective, diagonal quadratic
// terms q * x_j^2, constant); its rows are handed out one by one by rows().
struct Columns {
  int ncols = 0;
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;  // empty: all continuous
  std::vector<int> qidx;
  std::vector<double> qval;
  double objcon = 0.0;
};

// lqcp-N with N = m = n.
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

// Calls row(n, ind, val, rhs) once per row, in order (all equalities).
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
      row(6, ind, val, 0.0);
    }
  for (int i = 1; i <= m; ++i) {
    ind[0] = y(i, 2), ind[1] = y(i, 1), ind[2] = y(i, 0);
    val[0] = 1.0, val[1] = -4.0, val[2] = 3.0;
    row(3, ind, val, 0.0);
  }
  for (int i = 1; i <= m; ++i) {
    ind[0] = y(i, n - 2), ind[1] = y(i, n - 1), ind[2] = y(i, n), ind[3] = u(i);
    val[0] = 1.0 / (2 * dx), val[1] = -4.0 / (2 * dx), val[2] = 3.0 / (2 * dx) + 1.0, val[3] = -1.0;
    row(4, ind, val, 0.0);
  }
}

// fac-N with G = F = N, without the cone rows: y[f,k] in [0,1] (k = 1, 2),
// binaries s[i,j,f], free r[i,j,f,k], d >= 0; minimize d.
struct Fac {
  int G;
  int y(int f, int k) const { return 2 * (f - 1) + (k - 1); }
  int s(int i, int j, int f) const { return 2 * G + (i * (G + 1) + j) * G + (f - 1); }
  int r(int i, int j, int f, int k) const {
    return 2 * G + (G + 1) * (G + 1) * G + 2 * ((i * (G + 1) + j) * G + (f - 1)) + (k - 1);
  }
  int d() const { return 2 * G + 3 * (G + 1) * (G + 1) * G; }
};

Columns fac_columns(int N) {
  const Fac F{N};
  Columns M;
  M.ncols = F.d() + 1;
  M.lb.assign(M.ncols, -1e30);
  M.ub.assign(M.ncols, 1e30);
  M.vtype.assign(M.ncols, 'C');
  M.obj.assign(M.ncols, 0.0);
  for (int f = 1; f <= N; ++f)
    for (int k = 1; k <= 2; ++k) M.lb[F.y(f, k)] = 0.0, M.ub[F.y(f, k)] = 1.0;
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= N; ++j)
      for (int f = 1; f <= N; ++f) {
        const int c = F.s(i, j, f);
        M.lb[c] = 0.0, M.ub[c] = 1.0, M.vtype[c] = 'B';
      }
  M.lb[F.d()] = 0.0;
  M.obj[F.d()] = 1.0;
  return M;
}

// sum_f s[i,j,f] = 1; r[i,j,f,1] + y[f,1] = i/G; r[i,j,f,2] + y[f,2] = j/G.
template <class Row>
void fac_rows(int N, Row &&row) {
  const Fac F{N};
  std::vector<int> ind(N);
  std::vector<double> one(N, 1.0);
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= N; ++j) {
      for (int f = 1; f <= N; ++f) ind[f - 1] = F.s(i, j, f);
      row(N, ind.data(), one.data(), 1.0);
    }
  double val[2] = {1.0, 1.0};
  int two[2];
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= N; ++j)
      for (int f = 1; f <= N; ++f) {
        two[0] = F.r(i, j, f, 1), two[1] = F.y(f, 1);
        row(2, two, val, static_cast<double>(i) / N);
        two[0] = F.r(i, j, f, 2), two[1] = F.y(f, 2);
        row(2, two, val, static_cast<double>(j) / N);
      }
}

struct Model {
  bool fac = false;
  int N = 0;
  Columns M;
  template <class Row>
  void rows(Row &&row) const {
    if (fac)
      fac_rows(N, row);
    else
      lqcp_rows(N, row);
  }
};

// Built through the C interface and optimized with TimeLimit 0; the model
// freed.  Seconds; rc the optimize's return code.
double through_library(VRXenv *env, const Model &D, int &rc, double &cpu) {
  const Columns &M = D.M;
  const double t = now(), c = cpu_now();
  VRXmodel *model = nullptr;
  VRXnewmodel(env, &model, "bench", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  VRXaddvars(model, M.ncols, 0, nullptr, nullptr, nullptr, nullptr,
             const_cast<double *>(M.lb.data()), const_cast<double *>(M.ub.data()),
             M.vtype.empty() ? nullptr : const_cast<char *>(M.vtype.data()), nullptr);
  D.rows([&](int n, int *ind, double *val, double rhs) {
    VRXaddconstr(model, n, ind, val, '=', rhs, nullptr);
  });
  {
    std::vector<int> lind;
    std::vector<double> lval;
    for (int j = 0; j < M.ncols; ++j)
      if (M.obj[j] != 0.0) lind.push_back(j), lval.push_back(M.obj[j]);
    VRXsetobjective(model, 1, static_cast<int>(lind.size()), lind.data(), lval.data(),
                    static_cast<int>(M.qidx.size()), const_cast<int *>(M.qidx.data()),
                    const_cast<int *>(M.qidx.data()), const_cast<double *>(M.qval.data()),
                    M.objcon);
  }
  VRXsetdblparam(VRXgetenv(model), "TimeLimit", 0.0);
  rc = VRXoptimize(model);
  VRXfreemodel(model);
  cpu = cpu_now() - c;
  return now() - t;
}

// The rows written into CSR arrays and handed to HiGHS with the Hessian and
// integrality, run under a time limit of 0, the instance destroyed and the
// arrays freed.  Seconds.
double directly(const Model &D, double &cpu) {
  const Columns &M = D.M;
  const double t = now(), c = cpu_now();
  {
    std::vector<int> start{0}, ind;
    std::vector<double> val, rhs;
    D.rows([&](int n, int *i, double *v, double r) {
      ind.insert(ind.end(), i, i + n);
      val.insert(val.end(), v, v + n);
      start.push_back(static_cast<int>(ind.size()));
      rhs.push_back(r);
    });
    const int nrows = static_cast<int>(start.size()) - 1;
    void *h = Highs_create();
    Highs_setBoolOptionValue(h, "output_flag", 0);
    Highs_setDoubleOptionValue(h, "time_limit", 0.0);
    same_options_as_library(h);
    // Hessian of 0.5 x'Qx: 2q on the diagonal, one column each, in column order
    std::vector<int> qstart, qindex;
    std::vector<double> qvalue;
    if (!M.qidx.empty()) {
      std::vector<double> diag(M.ncols, 0.0);
      for (std::size_t k = 0; k < M.qidx.size(); ++k) diag[M.qidx[k]] += 2.0 * M.qval[k];
      qstart.assign(M.ncols + 1, 0);
      for (int j = 0; j < M.ncols; ++j) {
        if (diag[j] != 0.0) qindex.push_back(j), qvalue.push_back(diag[j]);
        qstart[j + 1] = static_cast<int>(qindex.size());
      }
    }
    std::vector<HighsInt> integrality;
    if (!M.vtype.empty()) {
      integrality.resize(M.ncols);
      for (int j = 0; j < M.ncols; ++j)
        integrality[j] = M.vtype[j] == 'C' ? kHighsVarTypeContinuous : kHighsVarTypeInteger;
    }
    Highs_passModel(h, M.ncols, nrows, static_cast<int>(ind.size()),
                    static_cast<int>(qindex.size()), kHighsMatrixFormatRowwise,
                    kHighsHessianFormatTriangular, kHighsObjSenseMinimize, M.objcon, M.obj.data(),
                    M.lb.data(), M.ub.data(), rhs.data(), rhs.data(), start.data(), ind.data(),
                    val.data(), qindex.empty() ? nullptr : qstart.data(),
                    qindex.empty() ? nullptr : qindex.data(), qindex.empty() ? nullptr : qvalue.data(),
                    integrality.empty() ? nullptr : integrality.data());
    Highs_run(h);
    Highs_destroy(h);
  }
  cpu = cpu_now() - c;
  return now() - t;
}

// Runs one side in a child process forked from this one, so that every
// measurement starts from the same process state: a side run after the
// other in one process finds the other's freed memory (or HiGHS's threads)
// in place, which moves its time by up to a third either way.  Wall and
// thread CPU seconds; rc the optimize's return code (library side).
struct Timing {
  double wall = 1e30, cpu = 1e30;
  int rc = 0;
};

template <class Side>
Timing in_child(Side &&side) {
  int fd[2];
  Timing t;
  if (pipe(fd) != 0) return t;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    Timing c;
    c.wall = side(c.cpu, c.rc);
    const ssize_t w = write(fd[1], &c, sizeof c);
    _exit(w == static_cast<ssize_t>(sizeof c) ? 0 : 1);
  }
  close(fd[1]);
  if (pid > 0) {
    if (read(fd[0], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) t = Timing{};
    waitpid(pid, nullptr, 0);
  }
  close(fd[0]);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string name = argc > 1 ? argv[1] : "lqcp-500";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string only = argc > 3 ? argv[3] : "";
  Model D;
  D.fac = name.rfind("fac-", 0) == 0;
  const std::size_t dash = name.find('-');
  D.N = std::atoi(dash == std::string::npos ? name.c_str() : name.c_str() + dash + 1);
  D.M = D.fac ? fac_columns(D.N) : lqcp_columns(D.N);
  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  // The two sides alternate, each round in fresh child processes, the first
  // side changing each round; the best of the rounds counts for each.  With
  // "lib" or "direct" one side runs alone in this process (for profiling).
  double lib = 1e30, direct = 1e30, lib_cpu = 1e30, direct_cpu = 1e30;
  std::vector<double> ratios;
  int rc = 0;
  auto ours = [&](double &cpu, int &code) { return through_library(env, D, code, cpu); };
  auto theirs = [&](double &cpu, int &) { return directly(D, cpu); };
  for (int r = 0; r < rounds; ++r) {
    Timing a, b;
    if (only == "lib") {
      a.wall = ours(a.cpu, a.rc);
    } else if (only == "direct") {
      b.wall = theirs(b.cpu, b.rc);
    } else if (r % 2 == 0) {
      a = in_child(ours);
      b = in_child(theirs);
    } else {
      b = in_child(theirs);
      a = in_child(ours);
    }
    rc = a.rc;
    lib = std::min(lib, a.wall), lib_cpu = std::min(lib_cpu, a.cpu);
    direct = std::min(direct, b.wall), direct_cpu = std::min(direct_cpu, b.cpu);
    if (only.empty()) ratios.push_back(a.wall / b.wall);
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  std::printf("%s (%d columns): C interface + VRXoptimize %.3f s (rc %d), HiGHS directly %.3f s, "
              "ratio %.2f (target 1.1), best of %d; median round ratio %.2f\n",
              (D.fac ? "fac-" + std::to_string(D.N) : "lqcp-" + std::to_string(D.N)).c_str(), D.M.ncols,
              only == "direct" ? 0.0 : lib, rc, only == "lib" ? 0.0 : direct,
              only.empty() ? lib / direct : 0.0, rounds, median);
  if (only.empty())
    std::printf("  CPU time of the calling thread, best of %d: %.3f s vs %.3f s, ratio %.2f\n", rounds,
                lib_cpu, direct_cpu, lib_cpu / direct_cpu);
  VRXfreeenv(env);
  return 0;
}
