// Optimization entry points: solve, terminate, Ctrl-C handling, reset.
#include <csignal>
#include <string>
#include <string_view>

#include "env/env.hpp"
#include "optimize/opt_concurrent.hpp"
#include "optimize/opt_problem.hpp"
#include "optimize/optimize.hpp"
#include "solve/engine.hpp"

using namespace vrx;

namespace {

// The most concurrent environments a model offers (VRX.MAX_CONCURRENT).
constexpr int kMaxConcurrent = 64;
// The most multi-objective environments: one per pass, and a model solves
// at most one pass per objective.  A bound keeps a stray number from
// building environments by the million.
constexpr int kMaxMultiObj = 1024;

// The flag a Ctrl-C during the current solve sets (null: none armed).
std::atomic<std::atomic<bool> *> g_sigint_target{nullptr};

extern "C" void on_sigint(int) {
  if (std::atomic<bool> *flag = g_sigint_target.load()) flag->store(true);
}

// Routes SIGINT to the model's terminate flag while it lives.
class SigintGuard {
 public:
  SigintGuard(VRXmodel *m) : armed_(m->signal_armed) {
    m->signal_armed = false;
    if (!armed_) return;
    g_sigint_target.store(&m->terminate);
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    armed_ = sigaction(SIGINT, &sa, &old_) == 0;
    if (!armed_) g_sigint_target.store(nullptr);
  }
  ~SigintGuard() {
    if (!armed_) return;
    sigaction(SIGINT, &old_, nullptr);
    g_sigint_target.store(nullptr);
  }
  SigintGuard(const SigintGuard &) = delete;
  SigintGuard &operator=(const SigintGuard &) = delete;

 private:
  bool armed_;
  struct sigaction old_ {};
};

// Runs one solve of the model with the settings of `env`; fills result.
int run_solve(VRXmodel *m, const VRXenv *env, SolveResult &result,
              std::vector<int> &rangerows) {
  SolveProblem problem = problem_from_store(m, rangerows);
  const SolveSettings settings = settings_from_env(env);
  VRXenv *logenv = m->env;
  const LogFn log = [logenv](std::string_view text) {
    env_log(logenv, std::string(text));
  };
  // The multi-objective environments steer the passes, in solving order.
  std::vector<SolveSettings> levels;
  for (const VRXenv *e : m->multiobjenvs) levels.push_back(settings_from_env(e));
  std::string error;
  int rc;
  if (m->concurrentenvs.empty()) {
    rc = solve(problem, settings, log, &m->terminate, result, error, levels);
  } else {
    // The concurrent environments each steer one of the concurrent solves.
    std::vector<SolveSettings> variants;
    for (const VRXenv *e : m->concurrentenvs) variants.push_back(settings_from_env(e));
    int winner = 0;
    rc = solve_concurrent(problem, variants, log, &m->terminate, result, error, levels,
                          winner);
    env_log(logenv, "Concurrent solve " + std::to_string(winner) + " finished first");
  }
  if (rc) return fail(m, rc, error);
  return 0;
}

void drop_envs(std::vector<VRXenv *> &envs) {
  for (VRXenv *e : envs) delete_env(e);
  envs.clear();
}

VRXenv *owned_env(VRXmodel *m, std::vector<VRXenv *> &envs, int num) {
  if (check_model(m) || num < 0) return nullptr;
  try {
    while (static_cast<int>(envs.size()) <= num) {
      VRXenv *e = clone_env(m->env);
      e->owned = true;
      envs.push_back(e);
    }
  } catch (const std::bad_alloc &) {
    fail(m, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    return nullptr;
  }
  return envs[num];
}

}  // namespace

namespace vrx {

// Shared with tuning: one solve with the settings of `env`, the model's
// solution replaced by its outcome.
int optimize_with(VRXmodel *m, const VRXenv *env) {
  if (int rc = VRXupdatemodel(m)) return rc;
  // The solve reads the store and writes only the solution, so running out
  // of memory here leaves the model as it is, without a solution.
  try {
    SigintGuard sigint(m);
    SolveResult result;
    std::vector<int> rangerows;
    m->sol = Solution{};
    const int rc = run_solve(m, env, result, rangerows);
    m->terminate.store(false);
    if (rc) return rc;
    store_solution(m, result, rangerows);
    return 0;
  } catch (const std::bad_alloc &) {
    m->sol = Solution{};
    m->terminate.store(false);
    return fail(m, VRX_ERROR_OUT_OF_MEMORY, "Out of memory during the solve");
  } catch (const std::exception &e) {  // e.g. no thread for a concurrent solve
    m->sol = Solution{};
    m->terminate.store(false);
    return fail(m, VRX_ERROR_INTERNAL, std::string("Solve failed: ") + e.what());
  }
}

void free_optimization_envs(VRXmodel *m) {
  drop_envs(m->concurrentenvs);
  drop_envs(m->multiobjenvs);
}

}  // namespace vrx

extern "C" {

VRX_API int VRXoptimize(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  return optimize_with(model, model->env);
}

VRX_API int VRXterminate(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  model->terminate.store(true);
  return 0;
}

VRX_API int VRXsetsignal(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  model->signal_armed = true;
  return 0;
}

VRX_API int VRXreset(VRXmodel *model, int clearall) {
  if (int rc = check_model(model)) return rc;
  model->sol = Solution{};
  model->terminate.store(false);
  if (clearall) {
    for (int id : {kA_Start, kA_VarHintVal, kA_VarHintPri, kA_BranchPriority, kA_Partition,
                   kA_PStart, kA_VBasis})
      model->s.varextras.erase(id);
    for (int id : {kA_Lazy, kA_DStart, kA_CBasis}) model->s.rowextras.erase(id);
  }
  return 0;
}

VRX_API int VRXsingularvectors(VRXmodel *model, double *, double *) {
  if (int rc = check_model(model)) return rc;
  if (model->n.rows == 0) return 0;  // no basis rows: two empty vectors
  return fail(model, VRX_ERROR_NOT_SUPPORTED,
              "Singular vectors of the basis are not available in this solver");
}

VRX_API VRXenv *VRXgetconcurrentenv(VRXmodel *model, int num) {
  if (check_model(model)) return nullptr;
  if (num >= kMaxConcurrent) {
    // each environment runs a solve of its own: a thread each
    fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
         "Concurrent environment numbers go up to " + std::to_string(kMaxConcurrent - 1));
    return nullptr;
  }
  return owned_env(model, model->concurrentenvs, num);
}

VRX_API VRXenv *VRXgetmultiobjenv(VRXmodel *model, int num) {
  if (check_model(model)) return nullptr;
  if (num >= kMaxMultiObj) {
    fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
         "Multi-objective environment numbers go up to " + std::to_string(kMaxMultiObj - 1));
    return nullptr;
  }
  return owned_env(model, model->multiobjenvs, num);
}

VRX_API int VRXdiscardconcurrentenvs(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  drop_envs(model->concurrentenvs);
  return 0;
}

VRX_API int VRXdiscardmultiobjenvs(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  drop_envs(model->multiobjenvs);
  return 0;
}

}  // extern "C"
