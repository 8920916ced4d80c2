// Parameter tuning: a model is solved under a few candidate settings of the
// parameters the solver honours (algorithm and presolve) -- or, for several
// models, under the settings of the environment's tuning environments when
// the caller made any; settings that solve faster than the model's own, with
// the same outcome, become the model's tuning results, best first.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "optimize/optimize.hpp"

using namespace vrx;

namespace {

using Setting = std::vector<std::pair<std::string, double>>;

const std::vector<Setting> &candidates() {
  static const std::vector<Setting> list = {
      {{"Method", 0}}, {{"Method", 1}}, {{"Method", 2}},
      {{"Presolve", 0}}, {{"Presolve", 2}}, {{"Method", 1}, {"Presolve", 2}},
  };
  return list;
}

int apply_setting(VRXenv *env, const Setting &s) {
  for (const auto &[name, value] : s) {
    const int index = param_index(name.c_str());
    if (index < 0)
      return set_error(env, VRX_ERROR_UNKNOWN_PARAMETER, "Unknown parameter '" + name + "'");
    const int rc = param_spec(index).type == ParamType::Int
                       ? set_param_int(env, index, static_cast<int>(value))
                       : set_param_dbl(env, index, value);
    if (rc) return rc;
  }
  return 0;
}

// The numeric parameters whose values in `env` differ from those in `base`.
Setting differences(VRXenv *base, VRXenv *env) {
  Setting diff;
  for (int i = 0; i < param_count(); ++i) {
    const ParamSpec &p = param_spec(i);
    if (p.type == ParamType::Int) {
      const int a = int_param(base, p.name), b = int_param(env, p.name);
      if (a != b) diff.emplace_back(p.name, b);
    } else if (p.type == ParamType::Dbl) {
      const double a = dbl_param(base, p.name), b = dbl_param(env, p.name);
      if (a != b) diff.emplace_back(p.name, b);
    }
  }
  return diff;
}

struct Trial {
  int status = 0;
  double runtime = 0.0;
};

// One solve under `s` (on a copy of the model's environment, so the model's
// own parameters stay as they are).
int trial(VRXmodel *m, const Setting &s, double timelimit, Trial &out) {
  const std::unique_ptr<VRXenv, void (*)(VRXenv *)> owner(clone_env(m->env), delete_env);
  VRXenv *env = owner.get();
  int rc = apply_setting(env, s);
  if (!rc && timelimit > 0) rc = set_param_dbl(env, param_index("TimeLimit"), timelimit);
  if (!rc) rc = optimize_with(m, env);
  if (!rc) {
    std::lock_guard hold(m->entry.mu);
    const auto status = m->sol.model_int.find(kA_Status);
    const auto runtime = m->sol.model_dbl.find(kA_Runtime);
    out.status = status != m->sol.model_int.end() ? status->second : 0;
    out.runtime = runtime != m->sol.model_dbl.end() ? runtime->second : 0.0;
  }
  return rc;
}

// Tunes the models together: each setting is tried on every model, and
// the sum of their solve times ranks it.  Results go to every model.
int tune(const std::vector<VRXmodel *> &models, const std::vector<Setting> &settings,
         double limit, int keep, VRXenv *logenv) {
  const auto t0 = std::chrono::steady_clock::now();
  auto left = [&] {
    return limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  env_log(logenv, "Tuning: trying " + std::to_string(settings.size()) +
                      " parameter settings on " + std::to_string(models.size()) + " model(s)");
  std::vector<Trial> base(models.size());
  double basetime = 0.0;
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (int rc = trial(models[k], {}, limit, base[k])) return rc;
    basetime += base[k].runtime;
  }
  std::vector<std::pair<double, Setting>> better;
  for (const Setting &s : settings) {
    double total = 0.0;
    bool same = true;
    for (std::size_t k = 0; k < models.size() && same; ++k) {
      Trial t;
      if (left() <= 0 || trial(models[k], s, left(), t) != 0 || t.status != base[k].status)
        same = false;
      total += t.runtime;
    }
    if (same && total < basetime) better.emplace_back(total, s);
    if (left() <= 0) break;
  }
  std::stable_sort(better.begin(), better.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  for (VRXmodel *m : models) {
    m->tuneresults.clear();
    for (auto &[runtime, s] : better) {
      if (keep >= 0 && static_cast<int>(m->tuneresults.size()) >= keep) break;
      m->tuneresults.push_back(s);
    }
    drop_solution(m);  // the trials' solutions are not the model's
  }
  env_log(logenv, "Tuning: " + std::to_string(better.size()) +
                      " improved parameter set(s) found");
  return 0;
}

double time_budget(const VRXenv *env) {
  const double budget = dbl_param(env, "TuneTimeLimit");
  return budget > 0 ? budget : 60.0;  // -1: automatic
}

}  // namespace

extern "C" {

VRX_API int VRXtunemodel(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kSolve, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    SolveClaim claim;
    if (!claim.add(model)) return fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
    try {
      return tune({model}, candidates(), time_budget(model->env),
                  int_param(model->env, "TuneResults"), model->env);
    } catch (const std::bad_alloc &) {
      return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory while tuning");
    }
  });
}

VRX_API int VRXtunemodels(VRXenv *env, int nummodels, VRXmodel **models) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!env_ok(env, &code)) return code;
    if (nummodels <= 0)
      return set_error(env, VRX_ERROR_INVALID_ARGUMENT, "No models to tune");
    if (!models) return set_error(env, VRX_ERROR_NULL_ARGUMENT, "No model array given");
    for (int k = 0; k < nummodels; ++k) {
      if (check_model(models[k]))
        return set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                         "Model " + std::to_string(k) + " is not a valid model");
    }
    int rc;
    SolveClaim claim;
    std::vector<VRXmodel *> list;
    for (int k = 0; k < nummodels; ++k) {
      if (std::find(list.begin(), list.end(), models[k]) != list.end()) continue;
      if (!claim.add(models[k]))
        return set_error(env, VRX_ERROR_OPTIMIZATION_IN_PROGRESS,
                         "Model " + std::to_string(k) + " is being optimized");
      list.push_back(models[k]);
    }
    try {
      std::vector<Setting> settings;
      for (VRXenv *t : env->tune.envs) settings.push_back(differences(env, t));
      if (settings.empty()) settings = candidates();
      rc = tune(list, settings, time_budget(env), int_param(env, "TuneResults"), env);
    } catch (const std::bad_alloc &) {
      return set_error(env, VRX_ERROR_OUT_OF_MEMORY, "Out of memory while tuning");
    }
    if (rc) return set_error(env, rc, models[0]->errormsg);
    return 0;
  });
}

VRX_API int VRXgettuneresult(VRXmodel *model, int num) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    if (num < 0 || num >= static_cast<int>(model->tuneresults.size()))
      return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  "Tuning result " + std::to_string(num) + " does not exist");
    if (int rc = apply_setting(model->env, model->tuneresults[num]))
      return fail(model, rc, model->env->errormsg);
    return 0;
  });
}

}  // extern "C"
