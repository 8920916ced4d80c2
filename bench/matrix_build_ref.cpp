// Reference figures for bench/matrix_build_bench.py: the same work the
// matrix builders do, done from C, on the arrays the bench wrote to a file.
//
//   matrix_build_ref addrows FILE   Highs_addRows of the CSR rows (n columns first)
//   matrix_build_ref loop FILE      one VRXaddconstr per row through the index array
//   matrix_build_ref getconstrs FILE  one VRXgetconstrs into preallocated arrays
//   matrix_build_ref addvars N [names]  one VRXaddvars of N variables (names x[i])
//   matrix_build_ref setobj FILE    one VRXsetobjective of the file's entries as Q
//
// FILE holds: int64 m, n, nnz; int32 indptr[m+1], indices[nnz]; float64
// data[nnz], b[m].  Prints "seconds <t>" of the timed step and "peak_kb <kb>",
// the growth of the peak resident size during that step.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solverapi/velrix_c.h"

namespace {

struct Csr {
  int64_t m = 0, n = 0, nnz = 0;
  std::vector<int> beg, ind;
  std::vector<double> val, b;
};

bool load(const char *path, Csr &a) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  int64_t head[3];
  bool ok = std::fread(head, sizeof head, 1, f) == 1;
  if (ok) {
    a.m = head[0], a.n = head[1], a.nnz = head[2];
    a.beg.resize(a.m + 1), a.ind.resize(a.nnz), a.val.resize(a.nnz), a.b.resize(a.m);
    ok = std::fread(a.beg.data(), 4, a.m + 1, f) == static_cast<size_t>(a.m + 1) &&
         std::fread(a.ind.data(), 4, a.nnz, f) == static_cast<size_t>(a.nnz) &&
         std::fread(a.val.data(), 8, a.nnz, f) == static_cast<size_t>(a.nnz) &&
         std::fread(a.b.data(), 8, a.m, f) == static_cast<size_t>(a.m);
  }
  std::fclose(f);
  return ok;
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

VRXmodel *new_model(int n) {
  VRXenv *env = nullptr;
  if (VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                             nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr) ||
      VRXsetintparam(env, "OutputFlag", 0) || VRXstartenv(env))
    std::exit(2);
  VRXmodel *m = nullptr;
  if (VRXnewmodel(env, &m, "ref", 0, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      (n > 0 && VRXaddvars(m, n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr)) ||
      VRXupdatemodel(m))
    std::exit(2);
  return m;
}

template <class F>
void timed(F f) {
  const long before = peak_kb();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("seconds %.6f\npeak_kb %ld\n", s, peak_kb() - before);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 1;
  const std::string mode = argv[1];
  if (mode == "addvars") {
    const int n = std::atoi(argv[2]);
    const bool named = argc > 3;
    std::vector<std::string> store;
    std::vector<char *> names;
    if (named) {
      store.resize(static_cast<size_t>(n));
      names.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        store[i] = "x[" + std::to_string(i) + "]";
        names[i] = store[i].data();
      }
    }
    std::vector<double> lb(n, 0.0);
    VRXmodel *m = new_model(0);
    timed([&] {
      if (VRXaddvars(m, n, 0, nullptr, nullptr, nullptr, nullptr, lb.data(), nullptr, nullptr,
                     named ? names.data() : nullptr))
        std::exit(3);
    });
    return 0;
  }
  Csr a;
  if (!load(argv[2], a)) return 1;
  const int m = static_cast<int>(a.m), n = static_cast<int>(a.n);
  if (mode == "addrows") {
    void *h = Highs_create();
    Highs_setBoolOptionValue(h, "output_flag", 0);
    std::vector<double> lo(n, 0.0), up(n, 1e30), rlo(m, -1e30);
    if (Highs_addVars(h, n, lo.data(), up.data())) return 3;
    timed([&] {
      if (Highs_addRows(h, m, rlo.data(), a.b.data(), static_cast<HighsInt>(a.nnz), a.beg.data(),
                        a.ind.data(), a.val.data()))
        std::exit(3);
    });
    Highs_destroy(h);
    return 0;
  }
  VRXmodel *model = new_model(n);
  std::vector<int> xind(n);
  for (int j = 0; j < n; ++j) xind[j] = j;
  if (mode == "loop" || mode == "getconstrs") {
    auto rows = [&] {
      int longest = 0;
      for (int i = 0; i < m; ++i) longest = std::max(longest, a.beg[i + 1] - a.beg[i]);
      std::vector<int> ind(longest);
      std::vector<double> val(longest);
      for (int i = 0; i < m; ++i) {
        const int tnz = a.beg[i + 1] - a.beg[i];
        for (int j = 0; j < tnz; ++j) {
          ind[j] = xind[a.ind[a.beg[i] + j]];
          val[j] = a.val[a.beg[i] + j];
        }
        if (VRXaddconstr(model, tnz, ind.data(), val.data(), '<', a.b[i], nullptr)) std::exit(3);
      }
    };
    if (mode == "loop") {
      timed(rows);
      return 0;
    }
    rows();
    VRXupdatemodel(model);
    std::vector<int> beg(m + 1), ind(a.nnz);
    std::vector<double> val(a.nnz);
    timed([&] {
      int nz = 0;
      if (VRXgetconstrs(model, &nz, beg.data(), ind.data(), val.data(), 0, m)) std::exit(3);
    });
    return 0;
  }
  if (mode == "setobj") {
    std::vector<int> qrow(a.nnz);
    for (int i = 0; i < m; ++i)
      for (int k = a.beg[i]; k < a.beg[i + 1]; ++k) qrow[k] = i;
    timed([&] {
      if (VRXsetobjective(model, 1, 0, nullptr, nullptr, static_cast<int>(a.nnz), qrow.data(),
                          a.ind.data(), a.val.data(), 0.0))
        std::exit(3);
    });
    return 0;
  }
  return 1;
}
