// Reference figures for bench/handles_bench.py and bench/model_bench.py: the
// library calls that the module's paths make, timed from C.
//
//   handles_ref N       prints, in nanoseconds:
//     pair   one VRXgetattrinfo plus one VRXgetdblattrelement ("X" path of v.X)
//     count  one VRXgetintattr("NumVars")
//     list   one VRXgetdblattrlist over N positions (per call)
//     setlist one VRXsetdblattrlist over N positions (per call)
//     addvar one VRXaddvar
//     rows   one VRXaddconstr of a one-term row, N of them on a fresh model
//            of N variables, the update included (per row)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "solverapi/velrix_c.h"

using Clock = std::chrono::steady_clock;

template <class F>
double best_ns(int reps, long inner, F f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    auto t0 = Clock::now();
    for (long i = 0; i < inner; ++i) f(i);
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / inner;
    if (ns < best) best = ns;
  }
  return best;
}

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  VRXenv *env = nullptr;
  if (VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR,
                             VRX_VERSION_TECHNICAL, nullptr, nullptr, nullptr, nullptr, 0, 0,
                             nullptr) ||
      VRXsetintparam(env, "OutputFlag", 0) || VRXstartenv(env))
    return 1;
  VRXmodel *m = nullptr;
  if (VRXnewmodel(env, &m, "ref", n, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  VRXupdatemodel(m);
  volatile double sink = 0;
  const double pair = best_ns(5, 1000000, [&](long i) {
    int vt, ot, st;
    double x;
    VRXgetattrinfo(m, "LB", &vt, &ot, &st);
    VRXgetdblattrelement(m, "LB", static_cast<int>(i % n), &x);
    sink = sink + x;
  });
  const double count = best_ns(5, 1000000, [&](long) {
    int c;
    VRXgetintattr(m, "NumVars", &c);
    sink = sink + c;
  });
  std::vector<int> ind(n);
  std::vector<double> val(n);
  for (int i = 0; i < n; ++i) ind[i] = i;
  const double list = best_ns(5, 1, [&](long) {
    VRXgetdblattrlist(m, "LB", n, ind.data(), val.data());
    sink = sink + val[0];
  });
  const double setlist = best_ns(5, 1, [&](long) {
    VRXsetdblattrlist(m, "LB", n, ind.data(), val.data());
  });
  VRXmodel *m2 = nullptr;
  VRXnewmodel(env, &m2, "adds", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  const double addvar = best_ns(3, 100000, [&](long) {
    VRXaddvar(m2, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr);
  });
  const double rows = best_ns(3, 1, [&](long) {
    VRXmodel *r = nullptr;
    VRXnewmodel(env, &r, "rows", n, nullptr, nullptr, nullptr, nullptr, nullptr);
    double two = 2.0;
    for (int i = 0; i < n; ++i) VRXaddconstr(r, 1, &i, &two, '<', 1.0, nullptr);
    VRXupdatemodel(r);
    VRXfreemodel(r);
  }) / n;
  std::printf("pair %.1f\ncount %.1f\nlist %.1f\nsetlist %.1f\naddvar %.1f\nrows %.1f\n", pair,
              count, list, setlist, addvar, rows);
  VRXfreemodel(m2);
  VRXfreemodel(m);
  VRXfreeenv(env);
  return 0;
}
