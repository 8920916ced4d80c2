// The one place that reads and fills the model store for files and derived
// models: a change of the store's layout touches only store_bridge.cpp.
#pragma once

#include <string>

#include "files/modeldata.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::files {

// The model as of its last update (pending changes are not seen).
ModelData snapshot(VRXmodel *m);
// The model with its pending changes applied, the model itself untouched.
ModelData snapshot_updated(VRXmodel *m);

// A new model on a copy of env holding d.  On failure *out is null and the
// code and text are returned (the text also goes on env).
int build_model(VRXenv *env, ModelData d, VRXmodel **out,
                std::string &err);

// Replaces the whole content of m (committed at once); the model keeps its
// environment, parameters and handle.  Element attributes of columns, rows
// and quadratic rows are kept when keep_attrs (for changes that keep every
// element's position), else dropped.
void replace_model(VRXmodel *m, ModelData d, bool keep_attrs);

// Records a model's error text / an environment's error text; returns code.
int model_fail(VRXmodel *m, int code, const std::string &text);
int env_fail(VRXenv *env, int code, const std::string &text);
// A derived-model failure: the text goes on the model and on the caller's
// environment the model was made with, while that lives.
int derived_fail(VRXmodel *m, int code, const std::string &text);
// A derived model answers to the same caller's environment as its source.
void inherit_creator(VRXmodel *to, const VRXmodel *from);
VRXenv *model_env(VRXmodel *m);
bool model_has_solution(const VRXmodel *m);
bool model_has_pending(const VRXmodel *m);

}  // namespace vrx::files
