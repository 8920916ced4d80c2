// Parameter tuning: a model is solved under a few candidate settings of the
// parameters the solver honours (algorithm and presolve) -- or, for several
// models, under the settings of the environment's tuning environments when
// the caller made any; settings that do better than the model's own by
// TuneCriterion (run time: with the same outcome) become the model's tuning
// results, best first.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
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
  double measure = 0.0;  // what TuneCriterion ranks by; lower is better
  double gap = 0.0;      // MIPGap (an LP: 0)
};

// How the tuning compares and reports (the Tune parameters of the
// environment that tunes).
struct TuneRules {
  int criterion = 0;    // 0 run time, 1 MIP gap, 2 objective, 3 bound
  bool worst = false;   // TuneMetric 1: the largest of the trials, else their mean
  int trials = 1;       // TuneTrials
  int output = 2;       // TuneOutput
  double target_time = 0.0, target_gap = 0.0;
  double cleanup = 0.0;  // TuneCleanup: the share of the time for pruning sets
  explicit TuneRules(const VRXenv *env)
      : criterion(std::max(int_param(env, "TuneCriterion"), 0)),
        worst(int_param(env, "TuneMetric") == 1),
        trials(std::max(int_param(env, "TuneTrials"), 1)),
        output(int_param(env, "TuneOutput")),
        target_time(dbl_param(env, "TuneTargetTime")),
        target_gap(dbl_param(env, "TuneTargetMIPGap")),
        cleanup(dbl_param(env, "TuneCleanup")) {}
};

double attr_or(const IdValues<double> &a, int id, double none) {
  const auto it = a.find(id);
  return it != a.end() ? it->second : none;
}

// One solve under `s` (on a copy of the model's environment, so the model's
// own parameters stay as they are), from scratch; its solve logs only with
// TuneOutput 3.
int trial(VRXmodel *m, const Setting &s, double timelimit, const TuneRules &rules, Trial &out) {
  const std::unique_ptr<VRXenv, void (*)(VRXenv *)> owner(clone_env(m->env), delete_env);
  VRXenv *env = owner.get();
  int rc = rules.output < 3 ? set_param_int(env, param_index("OutputFlag"), 0) : 0;
  // each trial from scratch: no basis or incumbent of an earlier trial
  // (unless the set itself asks for warm starts)
  if (!rc) rc = set_param_int(env, param_index("LPWarmStart"), 0);
  if (!rc) rc = apply_setting(env, s);
  if (!rc && timelimit > 0) rc = set_param_dbl(env, param_index("TimeLimit"), timelimit);
  if (!rc) rc = optimize_with(m, env);
  if (!rc) {
    std::lock_guard hold(m->entry.mu);
    const auto status = m->sol.model_int.find(kA_Status);
    out.status = status != m->sol.model_int.end() ? status->second : 0;
    const IdValues<double> &a = m->sol.model_dbl;
    out.runtime = attr_or(a, kA_Runtime, 0.0);
    // every measure as a loss in the model's own sense (no value: the worst)
    const double sense = m->s.modelsense, none = std::numeric_limits<double>::infinity();
    switch (rules.criterion) {
      case 1: out.measure = attr_or(a, kA_MIPGap, none); break;
      case 2: out.measure = sense * attr_or(a, kA_ObjVal, sense * none); break;
      case 3: out.measure = -sense * attr_or(a, kA_ObjBound, -sense * none); break;
      default: out.measure = out.runtime; break;
    }
    if (std::isnan(out.measure)) out.measure = none;
    out.gap = attr_or(a, kA_MIPGap, 0.0);
  }
  return rc;
}

// A setting's trials, combined: the mean or the largest of their measures
// and run times; `same` whether every trial ended as the model's own did.
struct Score {
  double measure = 0.0, runtime = 0.0, gap = 0.0;
  bool same = true, complete = true;
  int count = 0;
  void add(const Trial &t, bool worst) {
    measure = worst && count ? std::max(measure, t.measure) : measure + t.measure;
    runtime = worst && count ? std::max(runtime, t.runtime) : runtime + t.runtime;
    gap = std::max(gap, t.gap);
    ++count;
  }
  void finish(bool worst) {
    if (!worst && count) measure /= count, runtime /= count;
  }
  // Better than `base`: by the criterion, run time breaking ties (the run
  // time criterion also asks for the same outcome).
  bool better(const Score &base, int criterion) const {
    if (!complete || (criterion == 0 && !same)) return false;
    if (criterion == 0) return measure < base.measure;
    return measure < base.measure || (measure == base.measure && runtime < base.runtime);
  }
};

std::string describe(const Setting &s) {
  std::string text;
  for (const auto &[name, value] : s) {
    if (!text.empty()) text += ", ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    text += name + "=" + buf;
  }
  return text.empty() ? "the model's own parameters" : text;
}

// Tunes the models together: each setting is tried TuneTrials times on
// every model and ranked by TuneCriterion over the trials (TuneMetric).
// Tuning ends early once an improved setting reaches TuneTargetTime (run
// time) or TuneTargetMIPGap (gap).  Results go to every model.
int tune(const std::vector<VRXmodel *> &models, const std::vector<Setting> &settings,
         double limit, int keep, VRXenv *logenv) {
  const TuneRules rules(logenv);
  const auto t0 = std::chrono::steady_clock::now();
  double budget = limit * (1.0 - rules.cleanup);  // the rest prunes the sets found
  auto left = [&] {
    return budget - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto say = [&](int level, const std::string &line) {
    if (rules.output >= level) env_log(logenv, line);
  };
  say(1, "Tuning: trying " + std::to_string(settings.size()) + " parameter settings on " +
             std::to_string(models.size()) + " model(s), " + std::to_string(rules.trials) + " trial(s) each");
  std::vector<Trial> base_trials(models.size());
  // every trial of a setting on every model; nonzero: a failed solve
  auto score = [&](const Setting &s, Score &out, bool is_base) -> int {
    for (std::size_t k = 0; k < models.size(); ++k)
      for (int r = 0; r < rules.trials; ++r) {
        if (!is_base && left() <= 0) {
          out.complete = false;
          return 0;
        }
        Trial t;
        if (int rc = trial(models[k], s, is_base ? limit : left(), rules, t)) {
          if (is_base) return rc;
          out.complete = false;
          return 0;
        }
        if (is_base && r == 0) base_trials[k] = t;
        out.same &= t.status == base_trials[k].status;
        out.add(t, rules.worst);
        char buf[160];
        std::snprintf(buf, sizeof buf, "Tuning: model %zu, trial %d of %s: status %d, %.3gs, measure %.6g", k,
                      r + 1, describe(s).c_str(), t.status, t.runtime, t.measure);
        say(2, buf);
      }
    out.finish(rules.worst);
    return 0;
  };
  Score base;
  if (int rc = score({}, base, true)) return rc;
  std::vector<std::pair<Score, Setting>> better;
  for (const Setting &s : settings) {
    if (left() <= 0) break;
    Score sc;
    score(s, sc, false);
    if (!sc.better(base, rules.criterion)) continue;
    say(1, "Tuning: improved parameter set: " + describe(s));
    better.emplace_back(sc, s);
    const bool on_time = rules.criterion == 0 && sc.runtime <= rules.target_time;
    const bool on_gap = rules.criterion == 1 && rules.target_gap > 0.0 && sc.gap <= rules.target_gap;
    if (on_time || on_gap) {
      say(1, "Tuning: the target is reached");
      break;
    }
  }
  // TuneCleanup: a change whose removal leaves the measure no worse (and,
  // by run time, the outcome the same) is dropped from its set
  budget = limit;
  if (rules.cleanup > 0.0)
    for (auto &[sc, s] : better)
      for (std::size_t k = 0; k < s.size() && s.size() > 1 && left() > 0;) {
        Setting fewer = s;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
        Score f;
        score(fewer, f, false);
        if (f.complete && (rules.criterion != 0 || f.same) && f.measure <= sc.measure) {
          say(1, "Tuning: " + s[k].first + " does not help; dropped from " + describe(s));
          s = std::move(fewer);
          sc = f;
        } else {
          ++k;
        }
      }
  std::stable_sort(better.begin(), better.end(), [&](const auto &a, const auto &b) {
    return a.first.better(b.first, rules.criterion == 0 ? -1 : rules.criterion);
  });
  for (VRXmodel *m : models) {
    m->tuneresults.clear();
    for (auto &entry : better) {
      if (keep >= 0 && static_cast<int>(m->tuneresults.size()) >= keep) break;
      if (std::find(m->tuneresults.begin(), m->tuneresults.end(), entry.second) == m->tuneresults.end())
        m->tuneresults.push_back(entry.second);
    }
    drop_solution(m);  // the trials' solutions are not the model's
  }
  say(1, "Tuning: " + std::to_string(better.size()) + " improved parameter set(s) found");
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
