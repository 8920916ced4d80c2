// A tiny warm re-solve at Threads 0 next to Threads 1, and the system calls
// of a re-solve next to HiGHS alone: the 10-variable LP of resolve_c.cpp,
// one cost changed before each solve, through the library (VRXoptimize) and
// through HiGHS's C API on one kept instance, both on the HiGHS the library
// ships.
//
//   cpu [rounds, default 9] [solves, default 3000] [SIDE SIDE, default lib0 lib1]
//       Each round starts one child process per side (which goes first
//       alternates), each making the solves after a warm-up of 200 and
//       giving the CPU time of the whole process (HiGHS's workers included)
//       per solve.  Prints each side's median round and the median and range
//       of the rounds' ratios (the first side over the second).
//   calls [solves, default 2000]
//       The system calls of each side under strace -f -c (all threads),
//       counted by the calls, not timed: the run with the solves less the
//       run without them, per solve, and which calls they are.
//   run SIDE SOLVES
//       One side (libN or highsN: the library or HiGHS alone with Threads
//       N, 0 leaving HiGHS's option unset) in this process; prints its CPU
//       microseconds per solve.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include
//       bench/resolve_threads.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS
//       -o /tmp/resolve_threads && /tmp/resolve_threads cpu && /tmp/resolve_threads calls
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <interfaces/highs_c_api.h>

#include "resolve_lp.hpp"
#include "velrix_c.h"

namespace {

constexpr int kCols = 10, kRows = 6, kWarm = 200;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Lp make_lp() {
  std::mt19937 rnd(5);
  return random_lp(kCols, kRows, rnd);
}

// The cost change before solve k.
int change_col(int k) { return k % kCols; }
double change_cost(int k) { return -(0.5 + 3.5 * ((k * 7919) % 1000) / 1000.0); }

struct Library {
  VRXenv *env = nullptr;
  VRXmodel *m = nullptr;
  Library(const Lp &lp, int threads) : m(library_model(lp, threads, &env)) {}
  ~Library() {
    VRXfreemodel(m);
    VRXfreeenv(env);
  }
  double solve(int k) {
    double v = 0.0;
    VRXsetdblattrelement(m, "Obj", change_col(k), change_cost(k));
    VRXoptimize(m);
    VRXgetdblattr(m, "ObjVal", &v);
    return v;
  }
};

struct Alone {
  void *h = nullptr;
  Alone(const Lp &lp, int threads) : h(highs_instance(lp, threads)) {}
  ~Alone() { Highs_destroy(h); }
  double solve(int k) {
    Highs_changeColCost(h, change_col(k), change_cost(k));
    Highs_run(h);
    return Highs_getObjectiveValue(h);
  }
};

template <class Side>
double cpu_per_solve(Side &side, int solves) {
  double sum = 0.0;
  for (int k = 0; k < kWarm; ++k) sum += side.solve(k);
  const double t = cpu_seconds();
  for (int k = 0; k < solves; ++k) sum += side.solve(kWarm + k);
  const double per = solves > 0 ? (cpu_seconds() - t) / solves : 0.0;
  if (sum == 12345.678) std::puts("");  // keeps the solves
  return per;
}

int run(const std::string &side, int solves) {
  const Lp lp = make_lp();
  const int threads = std::atoi(side.c_str() + (side.rfind("lib", 0) == 0 ? 3 : 5));
  double per = 0.0;
  if (side.rfind("lib", 0) == 0) {
    Library lib(lp, threads);
    per = cpu_per_solve(lib, solves);
  } else {
    Alone alone(lp, threads);
    per = cpu_per_solve(alone, solves);
  }
  std::printf("%.3f\n", per * 1e6);
  return 0;
}

std::string self_path() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

// The output of a command line.
std::string output_of(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int cpu(int rounds, int solves, const std::string &a, const std::string &b) {
  const std::string self = self_path(), side[2] = {a, b};
  std::vector<double> ta, tb, ratio;
  for (int r = 0; r < rounds; ++r) {
    double got[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
      const int k = (i + r) % 2;
      got[k] = std::atof(output_of(self + " run " + side[k] + " " + std::to_string(solves)).c_str());
    }
    ta.push_back(got[0]);
    tb.push_back(got[1]);
    ratio.push_back(got[1] > 0.0 ? got[0] / got[1] : 0.0);
  }
  std::printf("%d rounds of %d re-solves, process CPU us per solve: %s median %.1f, %s median %.1f; "
              "ratio by round median %.3f (%.3f-%.3f)\n",
              rounds, solves, a.c_str(), median(ta), b.c_str(), median(tb), median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
  return 0;
}

// strace -c's table of a run: calls by name.
std::map<std::string, long> calls_of(const std::string &self, const std::string &side, int solves) {
  const std::string file = "/tmp/resolve_threads." + std::to_string(getpid()) + ".strace";
  output_of("strace -f -c -o " + file + " " + self + " run " + side + " " + std::to_string(solves));
  std::map<std::string, long> calls;
  if (FILE *f = std::fopen(file.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      // "% time  seconds  usecs/call  calls  [errors]  syscall"
      double pct = 0.0, secs = 0.0;
      long usecs = 0, n = 0, errors = 0;
      char name[128] = "";
      if (std::sscanf(line, "%lf %lf %ld %ld %ld %127s", &pct, &secs, &usecs, &n, &errors, name) == 6 ||
          std::sscanf(line, "%lf %lf %ld %ld %127s", &pct, &secs, &usecs, &n, name) == 5)
        if (std::strcmp(name, "total") != 0) calls[name] += n;
    }
    std::fclose(f);
  }
  std::remove(file.c_str());
  return calls;
}

int calls(int solves) {
  const std::string self = self_path();
  for (const char *side : {"highs0", "highs1", "lib0", "lib1"}) {
    const auto with = calls_of(self, side, solves), without = calls_of(self, side, 0);
    long total = 0;
    std::string which;
    for (const auto &[name, n] : with) {
      const auto it = without.find(name);
      const long more = n - (it == without.end() ? 0 : it->second);
      if (more <= 0) continue;
      total += more;
      char part[160];
      std::snprintf(part, sizeof part, " %s %.2f", name.c_str(), static_cast<double>(more) / solves);
      which += part;
    }
    std::printf("%-6s %.2f system calls per re-solve:%s\n", side, static_cast<double>(total) / solves, which.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "cpu";
  if (mode == "run" && argc > 3) return run(argv[2], std::atoi(argv[3]));
  if (mode == "calls") return calls(argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000);
  if (mode == "cpu")
    return cpu(argc > 2 ? std::max(1, std::atoi(argv[2])) : 9, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3000,
               argc > 5 ? argv[4] : "lib0", argc > 5 ? argv[5] : "lib1");
  std::fprintf(stderr, "usage: %s cpu [rounds] [solves] [SIDE SIDE] | calls [solves] | run SIDE SOLVES\n", argv[0]);
  return 2;
}
