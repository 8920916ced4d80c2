// VRXcomputeIIS: the model store handed to the IIS filters, the subsystem
// recorded in the IIS attributes.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "iis/iis_filter.hpp"
#include "optimize/callbacks/cb_hub.hpp"
#include "optimize/callbacks/log_relay.hpp"
#include "optimize/run/opt_problem.hpp"
#include "optimize/optimize.hpp"

using namespace vrx;

namespace {

// Forcing values of one kind of member (empty when none was set).
std::vector<int> forces(const Extras &extras, int attr, int n) {
  const ExtraColumn *c = extras.find(attr);
  // An empty result means no forcing at all: the filter's force_of reads -1 for positions past the
  // end.
  if (!c) return {};
  std::vector<int> v(n, -1);
  // The attribute column may be shorter than n, and the rest keeps -1, the filter's value for
  // "decide freely" (1 keeps a member, 0 leaves it out). With n = 4 and a column of 1, 0 the
  // result is 1, 0, -1, -1.
  for (int k = 0; k < n && k < static_cast<int>(c->i.size()); ++k) v[k] = c->i[k];
  return v;
}

// A private copy of what the filters need, so that they can run without holding the model's mutex.
struct IisInput {
  SolveProblem problem;
  IisForce force;
  SolveSettings settings;
  int method = -1;
};

int load(VRXmodel *m, IisInput &in) {
  std::lock_guard hold(m->entry.mu);
  // Has to come before the store and the counts in m->n are read, so that the problem and the
  // force lists describe the same state.
  update_model(m);
  m->sol = Solution{};
  std::vector<int> rangerows;
  in.problem = problem_from_store(m, rangerows);
  // only the constraints matter (quadratic rows and general constraints
  // are members as the user gave them)
  in.problem.qrow.clear();
  in.problem.qcol.clear();
  in.problem.qval.clear();
  in.problem.pwl.clear();
  in.problem.objectives.clear();
  in.problem.start.clear();
  in.problem.hint.clear();
  in.settings = settings_from_env(m->env);
  in.method = int_param(m->env, "IISMethod");
  in.force.row = forces(m->s.rowextras, kA_IISConstrForce, m->n.rows);
  in.force.lb = forces(m->s.varextras, kA_IISLBForce, m->n.vars);
  in.force.ub = forces(m->s.varextras, kA_IISUBForce, m->n.vars);
  in.force.sos = forces(m->s.sosextras, kA_IISSOSForce, m->n.sos);
  in.force.qrow = forces(m->s.qextras, kA_IISQConstrForce, m->n.qrows);
  in.force.gen = forces(m->s.genextras, kA_IISGenConstrForce, m->n.gens);
  return 0;
}

// Builds the new solution aside and replaces the old one whole, so no attribute of an earlier
// result survives. The char flags become ints, one per member.
void store(VRXmodel *m, const IisResult &r, double runtime) {
  Solution sol;
  sol.present = true;
  sol.model_int[kA_IISMinimal] = r.minimal ? 1 : 0;
  sol.model_dbl[kA_Runtime] = runtime;
  auto put = [&sol](int id, const std::vector<char> &flags) {
    sol.elem_int[id] = std::vector<int>(flags.begin(), flags.end());
  };
  put(kA_IISConstr, r.row);
  put(kA_IISLB, r.lb);
  put(kA_IISUB, r.ub);
  put(kA_IISSOS, r.sos);
  put(kA_IISQConstr, r.qrow);
  put(kA_IISGenConstr, r.gen);
  m->sol = std::move(sol);
}

// Works in three phases: copy the inputs under the lock, filter without it, then take it again to
// record the result.
int compute(VRXmodel *m) {
  const auto started = std::chrono::steady_clock::now();
  IisInput in;
  bool armed;
  VRXcallback cbfunc;
  void *cbusrdata;
  {
    std::lock_guard hold(m->entry.mu);
    armed = m->signal_armed;
    // Consumed by this run, so that a later one does not inherit the armed state.
    m->signal_armed = false;
    cbfunc = m->cbfunc;
    cbusrdata = m->cbusrdata;
  }
  if (int rc = load(m, in)) {
    m->terminate.store(false);
    return rc;
  }
  IisResult result;
  std::string error;
  int rc;
  {
    SigintScope sigint(armed, &m->terminate);
    LogRelay relay(m->env);
    // with a callback: IIS events after each filter step, MESSAGE per log line
    std::optional<CallbackHub> hub;
    LogFn with_messages;
    if (cbfunc) {
      hub.emplace(m, cbfunc, cbusrdata);
      hub->num_vars = in.problem.num_cols();
      with_messages = [&relay, &hub](std::string_view text) {
        relay.fn()(text);
        hub->message(text);
      };
      // Points at hub, which dies with this block, so nothing after the block may use
      // in.settings.events.
      in.settings.events = &*hub;
    }
    const LogFn &log = hub ? with_messages : relay.fn();
    rc = compute_iis(in.problem, in.force, in.settings, in.method, log, &m->terminate, result, error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!rc && in.settings.OutputFlag) {
      char line[64];
      std::snprintf(line, sizeof line, "IIS runtime: %.2f seconds\n", seconds);
      log(line);
    }
  }
  // Measured again after the relay and hub are gone, so the recorded runtime can be slightly
  // longer than the logged one.
  const double runtime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::lock_guard hold(m->entry.mu);
  // Cleared on success and failure alike; a stop request left standing would end the next
  // computation at once.
  m->terminate.store(false);
  if (rc) {
    m->sol = Solution{};
    note_model_failure(m, rc, error.c_str());
    return rc;
  }
  // A stopped computation also arrives here with rc 0; its subsystem is stored with kA_IISMinimal
  // at 0.
  store(m, result, runtime);
  return 0;
}

}  // namespace

extern "C" {

VRX_API int VRXcomputeIIS(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    SolveClaim claim;
    // Claimed before compute touches the model, and declared outside the try block so that the
    // handler below still runs under the claim.
    if (!claim.add(model)) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    try {
      return compute(model);
    } catch (const std::bad_alloc &) {
      drop_solution(model);
      // The exception skipped the reset at the end of compute, so it is repeated here.
      model->terminate.store(false);
      return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory while computing an IIS");
    }
  });
}

}  // extern "C"
