// Derived models: a transformation of the model's ModelData picture, built
// into a new model on a copy of the model's environment.
#pragma once

#include <functional>
#include <string>

#include "files/modeldata.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::derived {

using files::ModelData;

// 0 or an error code with a text in err.
using Transform = std::function<int(VRXmodel *m, ModelData &d, std::string &err)>;

// Runs one derived-model entry point: checks, the picture with pending
// changes applied, the transform, the new model in *resultP.
int derive(VRXmodel *model, VRXmodel **resultP, const Transform &t);

// The transformations (derived_basic.cpp, dual.cpp, presolve.cpp, ...).
int relax(ModelData &d, std::string &err);
int fix(VRXmodel *m, ModelData &d, std::string &err);
int feasibility(ModelData &d, std::string &err);
// After fix: indicators whose binary is fixed become rows (appended) when
// active and go when not; any other general constraint left is refused.
int indicators_to_rows(ModelData &d, std::string &err);
int dualize(ModelData &d, std::string &err);
int linearize(ModelData &d, std::string &err);
int single_scenario(VRXmodel *m, ModelData &d, std::string &err);
int presolve(VRXmodel *m, ModelData &d, std::string &err);

}  // namespace vrx::derived
