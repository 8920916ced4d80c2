// Adding elements one at a time against adding them in one call: 10^6
// VRXaddvar calls next to one VRXaddvars of the same variables, and 10^6
// rows of 10 terms added one VRXaddconstr at a time next to copying the same
// terms into CSR arrays in C++.  Prints the times and their ratios; the
// variable sides alternate over rounds (argument, default 5), best counts.
// Also prints the time of one VRXaddvar where no page is touched first, and
// of one VRXaddconstr where the memory is mostly reused.
//
// Build and run against the installed library:
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi bench/add_bench.cpp \
//       -L$LIBS -lvelrix110 -Wl,-rpath,$LIBS -o /tmp/add_bench && /tmp/add_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "velrix_c.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

VRXmodel *fresh(VRXenv *env) {
  VRXmodel *m = nullptr;
  VRXnewmodel(env, &m, "bench", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  return m;
}

}  // namespace

int main(int argc, char **argv) {
  const int n = 1000000, k = 10;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXstartenv(env);

  // The two sides alternate, each on a fresh model freed after its round;
  // the best round of each counts (the machine is shared).
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
  double one = 1e9, all = 1e9, one_hi = 0.0, all_hi = 0.0;
  double t;
  for (int r = 0; r < rounds; ++r) {
    VRXmodel *a = fresh(env);
    t = now();
    for (int j = 0; j < n; ++j) VRXaddvar(a, 0, nullptr, nullptr, 1.0, 0.0, 1.0, 'C', nullptr);
    VRXupdatemodel(a);
    const double ta = now() - t;
    VRXfreemodel(a);
    VRXmodel *b = fresh(env);
    t = now();
    VRXaddvars(b, n, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), ub.data(), nullptr,
               nullptr);
    VRXupdatemodel(b);
    const double tb = now() - t;
    VRXfreemodel(b);
    one = std::min(one, ta), one_hi = std::max(one_hi, ta);
    all = std::min(all, tb), all_hi = std::max(all_hi, tb);
  }
  std::printf("variables: %d VRXaddvar %.3f s (worst %.3f), one VRXaddvars %.3f s (worst %.3f), "
              "best-round ratio %.2f (target 1.5)\n",
              n, one, one_hi, all, all_hi, one / all);

  // The cost of one VRXaddvar without page faults: on a model whose column
  // arrays already hold room for n (added, deleted, updated), best of 3*rounds.
  {
    VRXmodel *a = fresh(env);
    std::vector<int> all_ind(n);
    for (int j = 0; j < n; ++j) all_ind[j] = j;
    double hot = 1e9;
    for (int r = 0; r < 3 * rounds; ++r) {
      t = now();
      for (int j = 0; j < n; ++j) VRXaddvar(a, 0, nullptr, nullptr, 1.0, 0.0, 1.0, 'C', nullptr);
      hot = std::min(hot, now() - t);
      VRXupdatemodel(a);
      VRXdelvars(a, n, all_ind.data());
      VRXupdatemodel(a);
    }
    VRXfreemodel(a);
    std::printf("variables: one VRXaddvar on resident pages %.1f ns\n", hot * 1e9 / n);
  }

  std::mt19937 rng(1);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::vector<int> ind(static_cast<std::size_t>(n) * k);
  std::vector<double> val(ind.size());
  for (std::size_t q = 0; q < ind.size(); ++q) ind[q] = col(rng), val[q] = 1.0 + q % 7;
  // The first `count` rows one VRXaddconstr each on a fresh model of the n
  // columns: the time of the adds.
  auto add_rows = [&](int count) {
    VRXmodel *b = fresh(env);
    VRXaddvars(b, n, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), ub.data(), nullptr,
               nullptr);
    VRXupdatemodel(b);
    const double start = now();
    for (int i = 0; i < count; ++i)
      VRXaddconstr(b, k, ind.data() + static_cast<std::size_t>(i) * k,
                   val.data() + static_cast<std::size_t>(i) * k, '<', 1.0, nullptr);
    const double took = now() - start;
    VRXfreemodel(b);
    return took;
  };
  // The same rows copied into CSR arrays: the time, and the entries copied.
  auto csr_copy = [&](int count, std::size_t &entries) {
    const double start = now();
    std::vector<long> beg;
    std::vector<int> cind;
    std::vector<double> cval;
    for (int i = 0; i < count; ++i) {
      beg.push_back(static_cast<long>(cind.size()));
      for (int q = 0; q < k; ++q) {
        cind.push_back(ind[static_cast<std::size_t>(i) * k + q]);
        cval.push_back(val[static_cast<std::size_t>(i) * k + q]);
      }
    }
    beg.push_back(static_cast<long>(cind.size()));
    entries = cind.size();
    return now() - start;
  };

  double rows = 1e9, csr = 1e9, rows_hi = 0.0, csr_hi = 0.0;
  std::size_t copied = 0;
  for (int r = 0; r < rounds; ++r) {
    const double tr = add_rows(n);
    const double tc = csr_copy(n, copied);
    rows = std::min(rows, tr), rows_hi = std::max(rows_hi, tr);
    csr = std::min(csr, tc), csr_hi = std::max(csr_hi, tc);
  }
  std::printf("rows: %d VRXaddconstr of %d terms %.3f s (worst %.3f), CSR copy %.3f s (worst %.3f), "
              "best-round ratio %.2f (target 1.5)\n",
              n, k, rows, rows_hi, csr, csr_hi, rows / csr);

  // The cost per row where the memory is mostly resident: the first 10^5 of
  // the same rows on a fresh model each round (blocks this size are reused
  // from the heap after the first round), against the same CSR copy; best of
  // 3*rounds each.
  {
    const int few = 100000;
    double hot = 1e9, hot_csr = 1e9;
    for (int r = 0; r < 3 * rounds; ++r) {
      hot = std::min(hot, add_rows(few));
      std::size_t entries = 0;
      hot_csr = std::min(hot_csr, csr_copy(few, entries));
      copied += entries == static_cast<std::size_t>(few) * k ? 0 : 1;
    }
    std::printf("rows: first %d rows, memory reused, %.1f ns per VRXaddconstr vs %.1f ns per "
                "CSR row, ratio %.2f\n",
                few, hot * 1e9 / few, hot_csr * 1e9 / few, hot / hot_csr);
  }
  VRXfreeenv(env);
  return copied == ind.size() ? 0 : 1;
}
