// The entry points of the derived models and the in-place fixing.
#include "derived/derive.hpp"

#include <new>

#include "env/env.hpp"
#include "files/store_bridge.hpp"
#include "store/model.hpp"

namespace vrx::derived {

// The transform edits only the snapshot, which is then moved into the new model; an error of
// either step leaves through derived_fail with its text.
int derive(VRXmodel *model, VRXmodel **resultP, const Transform &t) {
  // Cleared before the checks, so an error return from here leaves null and not an old pointer.
  if (resultP) *resultP = nullptr;
  {
    // The model is checked first because the failure on the next line is reported through it.
    if (int rc = check_model(model)) return rc;
    if (!resultP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the derived model");
    ModelData d = files::snapshot_updated(model);
    std::string err;
    if (int rc = t(model, d, err)) return files::derived_fail(model, rc, err);
    VRXmodel *out = nullptr;
    if (int rc = files::build_model(files::model_env(model), std::move(d), &out, err))
      return files::derived_fail(model, rc, err);
    // The caller's pointer is set only after this, once the new model is complete.
    files::inherit_creator(out, model);
    *resultP = out;
    return 0;
  }
}

}  // namespace vrx::derived

using namespace vrx;
using namespace vrx::derived;

extern "C" {

VRX_API int VRXrelaxmodel(VRXmodel *model, VRXmodel **resultP) {
  // Counts as a change although the result is a separate model, so it is refused while the model
  // solves.
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    // The lambda fits relax, which needs only the picture, to the Transform signature.
    return derive(model, resultP, [](VRXmodel *, ModelData &d, std::string &e) { return relax(d, e); });
  });
}

VRX_API int VRXfixmodel(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    // fix also gets the model, because the solution values are read from it and not from the
    // picture.
    return derive(model, resultP, [](VRXmodel *m, ModelData &d, std::string &e) { return fix(m, d, e); });
  });
}

VRX_API int VRXfeasibility(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    return derive(model, resultP, [](VRXmodel *, ModelData &d, std::string &e) { return feasibility(d, e); });
  });
}

VRX_API int VRXdualmodel(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    return derive(model, resultP, [](VRXmodel *, ModelData &d, std::string &e) { return dualize(d, e); });
  });
}

VRX_API int VRXlinearizemodel(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    return derive(model, resultP, [](VRXmodel *, ModelData &d, std::string &e) { return linearize(d, e); });
  });
}

VRX_API int VRXsinglescenariomodel(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    // The model is passed on for its environment, whose ScenarioNumber picks the scenario.
    return derive(model, resultP,
                [](VRXmodel *m, ModelData &d, std::string &e) { return single_scenario(m, d, e); });
  });
}

VRX_API int VRXpresolvemodel(VRXmodel *model, VRXmodel **resultP) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    return derive(model, resultP, [](VRXmodel *m, ModelData &d, std::string &e) { return presolve(m, d, e); });
  });
}

// Works in place: both steps run on the snapshot, and the model's content is replaced only after
// both succeed.
VRX_API int VRXconverttofixed(VRXmodel *model) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    ModelData d = files::snapshot_updated(model);
    std::string err;
    if (int rc = fix(model, d, err)) return files::derived_fail(model, rc, err);
    // Has to follow fix, since it accepts an indicator only when its binary's bounds are equal.
    if (int rc = indicators_to_rows(d, err)) return files::derived_fail(model, rc, err);
    files::replace_model(model, std::move(d), true);
    return 0;
  });
}

}  // extern "C"
