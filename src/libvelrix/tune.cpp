// Parameter tuning: the model is solved under a few candidate settings of
// the parameters the solver honours (algorithm and presolve); settings that
// solve it faster than the model's own, with the same outcome, become the
// tuning results, best first.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "env.hpp"
#include "optimize.hpp"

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
    const int type = VRXgetparamtype(env, name.c_str());
    const int rc = type == 1 ? VRXsetintparam(env, name.c_str(), static_cast<int>(value))
                             : VRXsetdblparam(env, name.c_str(), value);
    if (rc) return rc;
  }
  return 0;
}

struct Trial {
  int status = 0;
  double runtime = 0.0;
};

// One solve under `s` (on a copy of the model's environment, so the model's
// own parameters stay as they are).
int trial(VRXmodel *m, const Setting &s, double timelimit, Trial &out) {
  VRXenv *env = clone_env(m->env);
  int rc = apply_setting(env, s);
  if (!rc && timelimit > 0) rc = VRXsetdblparam(env, "TimeLimit", timelimit);
  if (!rc) rc = optimize_with(m, env);
  if (!rc) {
    out.status = m->sol.model_int[kA_Status];
    out.runtime = m->sol.model_dbl.count(kA_Runtime) ? m->sol.model_dbl[kA_Runtime] : 0.0;
  }
  delete_env(env);
  return rc;
}

}  // namespace

extern "C" {

VRX_API int VRXtunemodel(VRXmodel *model) {
  if (int rc = check_model(model)) return rc;
  model->tuneresults.clear();
  const double budget = dbl_param(model->env, "TuneTimeLimit");
  const double limit = budget > 0 ? budget : 60.0;  // -1: automatic
  const int keep = int_param(model->env, "TuneResults");
  const auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  env_log(model->env, "Tuning: trying " + std::to_string(candidates().size()) +
                          " parameter settings");
  Trial base;
  if (int rc = trial(model, {}, limit, base)) return rc;
  std::vector<std::pair<double, Setting>> better;
  for (const Setting &s : candidates()) {
    const double left = limit - elapsed();
    if (left <= 0) break;
    Trial t;
    if (trial(model, s, left, t) != 0 || t.status != base.status) continue;
    if (t.runtime < base.runtime) better.emplace_back(t.runtime, s);
  }
  std::stable_sort(better.begin(), better.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &[runtime, s] : better) {
    if (keep >= 0 && static_cast<int>(model->tuneresults.size()) >= keep) break;
    model->tuneresults.push_back(s);
  }
  model->sol = Solution{};  // the trials' solutions are not the model's
  env_log(model->env, "Tuning: " + std::to_string(model->tuneresults.size()) +
                          " improved parameter set(s) found");
  return 0;
}

VRX_API int VRXgettuneresult(VRXmodel *model, int num) {
  if (int rc = check_model(model)) return rc;
  if (num < 0 || num >= static_cast<int>(model->tuneresults.size()))
    return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                "Tuning result " + std::to_string(num) + " does not exist");
  if (int rc = apply_setting(model->env, model->tuneresults[num]))
    return fail(model, rc, VRXgeterrormsg(model->env));
  return 0;
}

}  // extern "C"
