// A tiny warm re-solve at Threads 0 next to Threads 1, and the system calls
// of a re-solve next to HiGHS alone: the 10-variable LP of resolve_c.cpp,
// one cost changed before each solve, through the library (VRXoptimize) and
// through HiGHS's C API on one kept instance, both on the HiGHS the library
// ships.  A side: libN or highsN, the library or HiGHS alone with Threads N
// (0 leaving HiGHS's option unset).
//
//   cpu [rounds, default 400] [solves, default 200] [SIDE SIDE SIDE SIDE]
//       Two pairs of sides, by default lib0 lib1 and HiGHS alone at its own
//       count of threads (highsN, N as HiGHS counts them where its option is
//       unset) and highs1.  Each side is a process of its own (so a Threads
//       1 side has no thread but its own, as a user's would), warmed up by
//       200 solves and then waiting for its turns; a round gives each side
//       one turn of `solves` solves, the two sides of a pair one after the
//       other, which goes first alternating.  A turn's figure is the CPU
//       time of the side's whole process (HiGHS's workers included) per
//       solve, beside that of its solving thread alone.  New processes every
//       20 rounds.  Prints each side's median turn and, per pair, the median
//       of the rounds' ratios (first side over second) with their quartiles
//       and a 95 % bootstrap interval of that median.
//   calls [solves, default 2000]
//       The system calls of each side under strace -f -c (all threads),
//       counted by the calls, not timed: the run with the solves less the
//       run without them, per solve, and which calls they are.
//   run SIDE SOLVES
//       One side in this process; prints its CPU microseconds per solve.
//   serve SIDE
//       One side of `cpu`: reads turn sizes from its input, answers with
//       the process's and the solving thread's CPU microseconds per solve.
//       SIDE ending in "t" (lib1t): the process has one more thread, idle.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=build/py3.11/highs    # the HiGHS the build used (or highsbox's highs_dist_dir())
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include
//       bench/resolve_threads.cpp -L$LIBS -lvelrix110 -l:libvzhs.so -Wl,-rpath,$LIBS
//       -o /tmp/resolve_threads && /tmp/resolve_threads cpu && /tmp/resolve_threads calls
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <interfaces/highs_c_api.h>

#include "resolve_lp.hpp"
#include "velrix_c.h"

namespace {

constexpr int kCols = 10, kRows = 6, kWarm = 200, kRoundsPerSides = 20;

double cpu_seconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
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

// Sorted copy's value at fraction q (0: least, 0.5: median, 1: most).
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// One side of `cpu` in a child process (serve), which takes its turns when
// asked through a pipe.
class SideProcess {
 public:
  SideProcess(const std::string &self, const std::string &name) {
    int to[2], from[2];
    // close-on-exec: a later side must not hold this one's input open
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[0]), close(to[1]), close(from[0]), close(from[1]);
      execl(self.c_str(), self.c_str(), "serve", name.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    ask_ = fdopen(to[1], "w");
    answer_ = fdopen(from[0], "r");
    turn(0);  // ready once warmed up
  }
  ~SideProcess() {
    std::fclose(ask_);  // the side ends at the end of its input
    std::fclose(answer_);
    waitpid(pid_, nullptr, 0);
  }
  SideProcess(const SideProcess &) = delete;
  SideProcess &operator=(const SideProcess &) = delete;
  // CPU microseconds per solve of `solves` solves: the process's and the
  // solving thread's.
  std::pair<double, double> turn(int solves) {
    std::fprintf(ask_, "%d\n", solves);
    std::fflush(ask_);
    double process = 0.0, own = 0.0;
    if (std::fscanf(answer_, "%lf %lf", &process, &own) != 2) std::abort();
    return {process, own};
  }

 private:
  pid_t pid_ = -1;
  FILE *ask_ = nullptr, *answer_ = nullptr;
};

template <class Side>
int serve_with(Side &side) {
  double sum = 0.0;
  int k = 0;
  for (; k < kWarm; ++k) sum += side.solve(k);
  for (int n = 0; std::scanf("%d", &n) == 1;) {
    const double p0 = cpu_seconds(), t0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < n; ++i) sum += side.solve(k++);
    const double p = cpu_seconds() - p0, t = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    std::printf("%.4f %.4f\n", n > 0 ? 1e6 * p / n : 0.0, n > 0 ? 1e6 * t / n : 0.0);
    std::fflush(stdout);
  }
  if (sum == 12345.678) std::puts("");  // keeps the solves
  return 0;
}

int serve(const std::string &name) {
  // a name ending in "t": the process has one more thread, idle, as any
  // process with threads of its own
  if (name.back() == 't') std::thread([] { pause(); }).detach();
  const Lp lp = make_lp();
  if (name.rfind("lib", 0) == 0) {
    Library side(lp, std::atoi(name.c_str() + 3));
    return serve_with(side);
  }
  Alone side(lp, std::atoi(name.c_str() + 5));
  return serve_with(side);
}

// The median of `ratio` with its quartiles and a 95 % bootstrap interval.
void print_ratio(const std::string &what, const std::vector<double> &ratio) {
  std::mt19937 rnd(11);
  std::uniform_int_distribution<std::size_t> pick(0, ratio.size() - 1);
  std::vector<double> medians, draw(ratio.size());
  for (int b = 0; b < 2000; ++b) {
    for (double &x : draw) x = ratio[pick(rnd)];
    medians.push_back(quantile(draw, 0.5));
  }
  std::printf("%-14s median %.3f, quartiles %.3f-%.3f, 95%% interval of the median %.3f-%.3f\n", what.c_str(),
              quantile(ratio, 0.5), quantile(ratio, 0.25), quantile(ratio, 0.75), quantile(medians, 0.025),
              quantile(medians, 0.975));
}

// HiGHS's own count where its threads option is unset.
int highs_automatic_count() {
  return std::max(1, static_cast<int>((std::thread::hardware_concurrency() + 1) / 2));
}

// `names`: two pairs of sides, the first of each compared over the second.
int cpu(int rounds, int solves, const std::string (&names)[4]) {
  const std::string self = self_path();
  std::vector<std::unique_ptr<SideProcess>> side;
  std::vector<double> process[4], own[4], ratio[2];
  for (int r = 0; r < rounds; ++r) {
    // new processes every few rounds, so that no placement of one side's
    // threads or memory holds for the whole run
    if (r % kRoundsPerSides == 0) {
      side.clear();
      for (const std::string &n : names) side.push_back(std::make_unique<SideProcess>(self, n));
    }
    double got[4] = {};
    for (int pair = 0; pair < 2; ++pair)
      for (int i = 0; i < 2; ++i) {  // which goes first alternates
        const int s = 2 * pair + (i + r) % 2;
        const auto [p, t] = side[s]->turn(solves);
        got[s] = p;
        process[s].push_back(p);
        own[s].push_back(t);
      }
    for (int pair = 0; pair < 2; ++pair) ratio[pair].push_back(got[2 * pair] / got[2 * pair + 1]);
  }
  std::printf("%d rounds of %d re-solves a side, the sides interleaved; process CPU us per re-solve, median "
              "round (the side's own thread):\n ",
              rounds, solves);
  for (int s = 0; s < 4; ++s)
    std::printf(" %s %.2f (%.2f)", names[s].c_str(), quantile(process[s], 0.5), quantile(own[s], 0.5));
  std::printf("\nper-round ratios of process CPU:\n");
  print_ratio(names[0] + "/" + names[1], ratio[0]);
  print_ratio(names[2] + "/" + names[3], ratio[1]);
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
  if (mode == "serve" && argc > 2) return serve(argv[2]);
  if (mode == "calls") return calls(argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000);
  if (mode == "cpu") {
    std::string names[4] = {"lib0", "lib1", "highs" + std::to_string(highs_automatic_count()), "highs1"};
    if (argc > 7) std::copy(argv + 4, argv + 8, names);
    return cpu(argc > 2 ? std::max(1, std::atoi(argv[2])) : 400, argc > 3 ? std::max(1, std::atoi(argv[3])) : 200,
               names);
  }
  std::fprintf(stderr, "usage: %s cpu [rounds] [solves] [SIDE SIDE SIDE SIDE] | calls [solves] | run SIDE SOLVES | serve SIDE\n",
               argv[0]);
  return 2;
}
