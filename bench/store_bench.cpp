// Model store benchmark: 10^6 variables and 10^6 rows of 10 terms, stored,
// updated, modified and updated again; prints times and resident memory
// against the size of the raw arrays.
//
// Build and run against the installed library:
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi bench/store_bench.cpp \
//       -L$LIBS -lvelrix110 -Wl,-rpath,$LIBS -o /tmp/store_bench && /tmp/store_bench
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "velrix_c.h"

namespace {

double rss_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * 4096.0 / 1e6;
}

struct Clock {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double lap() {
    auto t = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t - t0).count();
    t0 = t;
    return s;
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000, k = 10;
  VRXenv *env = nullptr;
  VRXmodel *model = nullptr;
  if (VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR,
                             VRX_VERSION_TECHNICAL, nullptr, nullptr, nullptr,
                             nullptr, 0, 0, nullptr) ||
      VRXstartenv(env) ||
      VRXnewmodel(env, &model, "bench", 0, nullptr, nullptr, nullptr, nullptr, nullptr))
    return 1;
  const double base = rss_mb();
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<double> obj(n, 1.0), ub(n, 10.0);
  Clock clock;
  if (VRXaddvars(model, n, 0, nullptr, nullptr, nullptr, obj.data(), nullptr,
                 ub.data(), nullptr, nullptr))
    return 2;
  int ind[k];
  double val[k];
  for (int r = 0; r < n; ++r) {
    for (int t = 0; t < k; ++t) ind[t] = pick(rng), val[t] = 1.0 + t;
    if (VRXaddconstr(model, k, ind, val, '<', 100.0, nullptr)) return 3;
  }
  const double t_add = clock.lap();
  if (VRXupdatemodel(model)) return 4;
  const double t_update = clock.lap();
  const double mem = rss_mb() - base;
  int nnz = 0;
  VRXgetintattr(model, "NumNZs", &nnz);
  const double raw = (nnz * 12.0 + n * 8.0 + n * (3 * 8.0 + 1) + n * 9.0) / 1e6;

  // modify: every lower bound, one coefficient per row, 1000 deletions each
  std::vector<int> all(n);
  std::vector<double> lb(n, 0.5);
  for (int j = 0; j < n; ++j) all[j] = j;
  clock.lap();
  if (VRXsetdblattrlist(model, "LB", n, all.data(), lb.data())) return 5;
  for (int r = 0; r < n; ++r) {
    int row = r, c = pick(rng);
    double v = 2.0;
    if (VRXchgcoeffs(model, 1, &row, &c, &v)) return 6;
  }
  std::vector<int> del(1000);
  for (int d = 0; d < 1000; ++d) del[d] = d * (n / 1000);
  if (VRXdelvars(model, 1000, del.data()) || VRXdelconstrs(model, 1000, del.data()))
    return 7;
  const double t_modify = clock.lap();
  if (VRXupdatemodel(model)) return 8;
  const double t_update2 = clock.lap();
  size_t cnz = 0;
  VRXXgetvars(model, &cnz, nullptr, nullptr, nullptr, 0, n - 1000);
  const double t_columns = clock.lap();

  std::printf("variables %d, rows %d, nonzeros %d\n", n, n, nnz);
  std::printf("add        %6.2f s\n", t_add);
  std::printf("update     %6.2f s\n", t_update);
  std::printf("modify     %6.2f s  (all bounds, %d coefficients, 2000 deletions)\n", t_modify, n);
  std::printf("update     %6.2f s\n", t_update2);
  std::printf("columns    %6.2f s  (column-wise view of %zu nonzeros)\n", t_columns, cnz);
  std::printf("memory     %6.1f MB resident for raw arrays of %.1f MB (factor %.2f)\n",
              mem, raw, mem / raw);
  VRXfreemodel(model);
  VRXfreeenv(env);
  return 0;
}
