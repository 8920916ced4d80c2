// Optimization entry points: solve, terminate, Ctrl-C handling, reset.
#include <algorithm>
#include <csignal>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>

#include "attr/basis_matrix.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "files/datafiles.hpp"
#include "optimize/banner.hpp"
#include "optimize/callbacks/cb_hub.hpp"
#include "optimize/callbacks/log_relay.hpp"
#include "optimize/run/opt_concurrent.hpp"
#include "optimize/run/opt_handover.hpp"
#include "optimize/run/opt_problem.hpp"
#include "optimize/run/opt_qtest.hpp"
#include "optimize/run/opt_scenarios.hpp"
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

// Ctrl-C during armed solves: each running armed solve holds one slot with
// its terminate flag; the handler sets every flag in the slots.  The first
// armed solve installs the handler, the last one to end puts the previous
// handler back.
constexpr int kSigintSlots = 256;
std::atomic<std::atomic<bool> *> g_sigint_slots[kSigintSlots];
std::mutex g_sigint_mu;  // guards g_sigint_users and g_sigint_old
int g_sigint_users = 0;
struct sigaction g_sigint_old {};

extern "C" void on_sigint(int) {
  for (auto &slot : g_sigint_slots)
    if (std::atomic<bool> *flag = slot.load()) flag->store(true);
}

// Routes SIGINT to one solve's terminate flag while it lives.
class SigintGuard {
 public:
  SigintGuard(bool armed, std::atomic<bool> *flag) {
    if (!armed) return;
    std::lock_guard<std::mutex> hold(g_sigint_mu);
    for (int k = 0; k < kSigintSlots && slot_ < 0; ++k) {
      std::atomic<bool> *none = nullptr;
      if (g_sigint_slots[k].compare_exchange_strong(none, flag)) slot_ = k;
    }
    if (slot_ < 0) return;  // every slot taken: this solve ignores Ctrl-C
    if (g_sigint_users == 0) {
      struct sigaction sa {};
      sa.sa_handler = on_sigint;
      sigemptyset(&sa.sa_mask);
      if (sigaction(SIGINT, &sa, &g_sigint_old) != 0) {
        g_sigint_slots[slot_].store(nullptr);
        slot_ = -1;
        return;
      }
    }
    ++g_sigint_users;
  }
  ~SigintGuard() {
    if (slot_ < 0) return;
    std::lock_guard<std::mutex> hold(g_sigint_mu);
    g_sigint_slots[slot_].store(nullptr);
    if (--g_sigint_users == 0) sigaction(SIGINT, &g_sigint_old, nullptr);
  }
  SigintGuard(const SigintGuard &) = delete;
  SigintGuard &operator=(const SigintGuard &) = delete;

 private:
  int slot_ = -1;
};

// Everything a solve needs, taken from the model under its entry lock.
struct SolveInput {
  SolveProblem problem;
  // A model that needs no lowering goes over with its rows written once,
  // straight into the arrays HiGHS takes (given_rows set).
  Lowered rows;
  bool given_rows = false;
  std::vector<int> rangerows;
  SolveSettings settings;
  std::vector<SolveSettings> levels, variants;
  bool deterministic = false;  // the concurrent runs race by work, not time
  bool armed = false;
  VRXcallback cbfunc = nullptr;  // the optimization callback, if any
  void *cbusrdata = nullptr;
  QTestKey qkey;  // the quadratic objective's key (opt_qtest.hpp)
  // The model's scenarios (the store's own: the solve's claim keeps them),
  // solved after the base model, and their answers.
  const std::vector<Scenario> *scenarios = nullptr;
  std::vector<ScenarioAnswer> answers;
  std::atomic<bool> *terminate = nullptr;  // the flag the runs watch (SolveFor)
};

int load_input(VRXmodel *m, const VRXenv *env, SolveInput &in) {
  std::lock_guard hold(m->entry.mu);
  try {
    update_model(m);
  } catch (const std::bad_alloc &) {
    return fail(m, VRX_ERROR_OUT_OF_MEMORY, "Out of memory during the update");
  }
  m->sol = Solution{};
  // The marks for merging a long row's terms (a column each) are made again
  // when next needed: the solve does not hold them next to HiGHS's copy.
  std::vector<int>().swap(m->scratch);
  std::vector<int>().swap(m->slot);
  in.settings = settings_from_env(env);
  // Method 3 to 5 on an LP: concurrent runs, one per method (unless the
  // concurrent environments give the runs)
  const bool by_method = m->concurrentenvs.empty() && concurrent_method(in.settings.Method);
  // A callback's events come from the engine's own steps (root node, lazy
  // re-runs), so a solve with one goes the engine's way; so does a model
  // with scenarios, whose problems are the base problem with changes.
  if (!m->s.scen.empty()) in.scenarios = &m->s.scen;
  in.given_rows = m->concurrentenvs.empty() && !by_method && !m->cbfunc && !in.scenarios &&
                  problem_and_rows_from_store(m, in.problem, in.rows);
  if (!in.given_rows) {
    in.rows = Lowered{};
    in.problem = problem_from_store(m, in.rangerows);
  }
  in.qkey = qtest_key(m);
  in.problem.qtest = qtest_for(m, in.qkey);
  if (const std::string stem = ParamReader(env).str_value(ParamId::SolFiles); !stem.empty())
    in.settings.incumbent = files::incumbent_writer(m, stem);
  // The multi-objective environments steer the passes, in solving order;
  // the concurrent environments each steer one of the concurrent solves.
  for (const VRXenv *e : m->multiobjenvs) in.levels.push_back(settings_from_env(e));
  for (const VRXenv *e : m->concurrentenvs) in.variants.push_back(settings_from_env(e));
  if (by_method && plain_lp(in.problem)) {
    in.variants = concurrent_runs(in.settings, ParamReader(env).int_value(ParamId::ConcurrentMethod));
    in.deterministic = deterministic_concurrent(in.settings.Method);
  }
  // A log that reaches nothing (and no callback to take its lines as
  // messages) is not made at all: HiGHS then formats none of its lines.
  if (!m->cbfunc && !env_log_heard(m->env)) {
    in.settings.OutputFlag = 0;
    for (SolveSettings &s : in.levels) s.OutputFlag = 0;
    for (SolveSettings &s : in.variants) s.OutputFlag = 0;
  }
  in.armed = m->signal_armed;
  in.cbfunc = m->cbfunc;
  in.cbusrdata = m->cbusrdata;
  m->signal_armed = false;
  return 0;
}

// The base model's solve on the engine's way: one run, or the concurrent
// runs (of the model's concurrent environments, or of Method 3 to 5).
int solve_base(SolveInput &in, LogRelay &relay, CallbackHub *hub, const LogFn &log,
               SolveResult &result, std::string &error) {
  if (in.variants.empty())
    return solve(in.problem, in.settings, log, in.terminate, result, error, in.levels);
  int winner = 0;
  if (in.settings.OutputFlag) log(concurrent_banner(in.variants, in.deterministic));
  if (hub) hub->set_pumping(true);
  const int rc = solve_concurrent(in.problem, in.variants, log, in.terminate, result, error,
                                  in.levels, winner, [&relay, hub] {
                                    relay.pump();
                                    if (hub) hub->pump();
                                  }, in.deterministic);
  if (hub) hub->set_pumping(false);
  result.winmethod = run_method(in.variants[winner]);
  log("Concurrent solve " + std::to_string(winner) + " (" + method_name(result.winmethod) +
      (in.deterministic ? ") decided\n" : ") finished first\n"));
  return rc;
}

// Runs one solve of the loaded problem, then its scenarios; fills result.
// No lock is held: the model is claimed, so nothing changes it meanwhile.
int run_solve(VRXmodel *m, SolveInput &in, SolveResult &result, std::string &error) {
  SigintGuard sigint(in.armed, in.terminate);
  LogRelay relay(m->env);
  std::optional<CallbackHub> hub;
  LogFn with_messages;
  if (in.cbfunc) {
    hub.emplace(m, in.cbfunc, in.cbusrdata);
    hub->num_vars = in.problem.num_cols();
    hub->problem = &in.problem;
    hub->settings = in.settings;
    with_messages = [&relay, &hub](std::string_view text) {
      relay.fn()(text);
      hub->message(text);
    };
    in.settings.events = &*hub;
    for (SolveSettings &s : in.levels) s.events = &*hub;
    for (SolveSettings &s : in.variants) s.events = &*hub;
  }
  const LogFn &log = hub ? with_messages : relay.fn();
  if (in.settings.OutputFlag) log(solve_banner());  // a tuning trial's solve may be silent
  if (in.given_rows) {
    if (!m->warm) m->warm.reset(new_warm_slot());  // none: the solve starts from scratch
    return solve_given_rows(in.problem, in.rows, in.settings, log, in.terminate, result, error, m->warm.get());
  }
  if (hub && in.scenarios) hub->open_scenarios = static_cast<int>(in.scenarios->size());
  int rc = solve_base(in, relay, hub ? &*hub : nullptr, log, result, error);
  if (rc == 0 && in.scenarios)
    rc = solve_scenarios(ScenarioSolve{*in.scenarios, in.problem, in.settings, in.levels, log, in.terminate,
                                       hub ? &*hub : nullptr},
                         result, in.answers, error);
  return rc;
}

VRXenv *owned_env(VRXmodel *m, std::vector<VRXenv *> &envs, int num) {
  if (check_model(m) || num < 0) return nullptr;
  try {
    envs.reserve(static_cast<std::size_t>(num) + 1);  // push_back below cannot fail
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

struct SigintScope::Guard : SigintGuard {
  using SigintGuard::SigintGuard;
};
SigintScope::SigintScope(bool armed, std::atomic<bool> *flag)
    : guard_(std::make_unique<Guard>(armed, flag)) {}
SigintScope::~SigintScope() = default;

namespace {

void solve_started(VRXmodel *m) {
  if (m->solves_running.load() == 0) m->terminate.store(false);
  m->solves_running.fetch_add(1);
}

void solve_ended(VRXmodel *m) {
  if (m->solves_running.fetch_sub(1) == 1) m->terminate.store(false);
}

}  // namespace

SolveRunning::SolveRunning(VRXmodel *m) : m_(m) { solve_started(m); }
SolveRunning::~SolveRunning() { solve_ended(m_); }

SolveClaim::~SolveClaim() {
  for (VRXmodel *m : models_) {
    solve_ended(m);
    std::lock_guard hold(m->entry.mu);
    m->busy = false;
  }
}

bool SolveClaim::add(VRXmodel *m) {
  std::lock_guard hold(m->entry.mu);
  if (m->busy) return false;
  models_.reserve(models_.size() + 1);
  solve_started(m);  // before busy: a caller that sees the model busy can stop its solve
  m->busy = true;
  models_.push_back(m);
  return true;
}

void drop_solution(VRXmodel *m) {
  std::lock_guard hold(m->entry.mu);
  m->sol = Solution{};
}

int optimize_with(VRXmodel *m, const VRXenv *env, const SolveFor *on_behalf) {
  // The solve reads the store and writes only the solution, so a failure
  // leaves the model as it is, without a solution.
  int rc;
  SolveResult result;
  std::string error;
  SolveInput in;
  try {
    if ((rc = load_input(m, env, in))) return rc;
    in.terminate = on_behalf ? on_behalf->terminate : &m->terminate;
    if (on_behalf) {
      // TimeLimit counts from the start of the call the solve is made for
      const auto count_from_call = [](SolveSettings &s, double elapsed) {
        if (!is_infinite(s.TimeLimit)) s.TimeLimit = std::max(0.0, s.TimeLimit - elapsed);
      };
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - on_behalf->started).count();
      count_from_call(in.settings, elapsed);
      for (SolveSettings &s : in.levels) count_from_call(s, elapsed);
      for (SolveSettings &s : in.variants) count_from_call(s, elapsed);
    }
    rc = run_solve(m, in, result, error);
  } catch (const std::bad_alloc &) {
    rc = VRX_ERROR_OUT_OF_MEMORY;
    error = "Out of memory during the solve";
  } catch (const std::exception &e) {  // e.g. no thread for a concurrent solve
    rc = VRX_ERROR_INTERNAL;
    error = "Solve failed";
    try {
      error += std::string(": ") + e.what();
    } catch (...) {
    }
  } catch (...) {
    rc = VRX_ERROR_INTERNAL;
    error = "Solve failed";
  }
  std::lock_guard hold(m->entry.mu);
  m->terminate.store(false);
  keep_qtest(m, in.qkey, in.problem.qtest.get());
  if (rc) {
    m->sol = Solution{};
    note_model_failure(m, rc, error.c_str());
    return rc;
  }
  try {
    store_solution(m, result, in.rangerows);
    m->sol.scen = std::move(in.answers);
  } catch (const std::bad_alloc &) {
    m->sol = Solution{};
    return fail(m, VRX_ERROR_OUT_OF_MEMORY, "Out of memory while storing the solution");
  }
  return 0;
}

}  // namespace vrx

extern "C" {

VRX_API int VRXoptimize(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    SolveClaim claim;
    if (!claim.add(model)) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    if (int rc = optimize_with(model, model->env)) return rc;
    // ResultFile: written once the solve is stored, by its suffix
    const std::string result = ParamReader(model->env).str_value(ParamId::ResultFile);
    return result.empty() ? 0 : files::write_file(model, result.c_str());
  });
}

VRX_API int VRXterminate(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kAny, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    if (model->solves_running.load() > 0) model->terminate.store(true);
    return 0;
  });
}

VRX_API int VRXsetsignal(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    model->signal_armed = true;
    return 0;
  });
}

VRX_API int VRXreset(VRXmodel *model, int clearall) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    model->sol = Solution{};
    model->terminate.store(false);
    model->warm.reset();  // the next solve starts from scratch
    if (clearall) {
      for (int id : {kA_Start, kA_VarHintVal, kA_VarHintPri, kA_BranchPriority, kA_Partition,
                     kA_PStart, kA_VBasis})
        model->s.varextras.erase(id);
      for (int id : {kA_Lazy, kA_DStart, kA_CBasis}) model->s.rowextras.erase(id);
    }
    return 0;
  });
}

VRX_API int VRXsingularvectors(VRXmodel *model, double *left, double *right) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    if (model->n.rows == 0) return 0;  // no basis rows: two empty vectors
    if (!left || !right) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No array for the singular vectors (null pointer)");
    std::vector<double> u, v;
    try {
      if (int rc = basis_singular_vectors(model, u, v)) return rc;
    } catch (const std::bad_alloc &) {
      return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory for the basis matrix");
    }
    std::copy(u.begin(), u.end(), left);
    std::copy(v.begin(), v.end(), right);
    return 0;
  });
}

VRX_API VRXenv *VRXgetconcurrentenv(VRXmodel *model, int num) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> VRXenv * {
    if (check_model(model)) return nullptr;
    if (num >= kMaxConcurrent) {
      // each environment runs a solve of its own: a thread each
      fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
           "Concurrent environment numbers go up to " + std::to_string(kMaxConcurrent - 1));
      return nullptr;
    }
    return owned_env(model, model->concurrentenvs, num);
  });
}

VRX_API VRXenv *VRXgetmultiobjenv(VRXmodel *model, int num) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> VRXenv * {
    if (check_model(model)) return nullptr;
    if (num >= kMaxMultiObj) {
      fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
           "Multi-objective environment numbers go up to " + std::to_string(kMaxMultiObj - 1));
      return nullptr;
    }
    return owned_env(model, model->multiobjenvs, num);
  });
}

VRX_API int VRXdiscardconcurrentenvs(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    delete_envs(model->concurrentenvs);
    return 0;
  });
}

VRX_API int VRXdiscardmultiobjenvs(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    delete_envs(model->multiobjenvs);
    return 0;
  });
}

}  // extern "C"
