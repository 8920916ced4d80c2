// Help texts of the model file methods, the derived models and the
// feasibility relaxation.
#pragma once

namespace vz::model::docs {

extern const char read[], write[];
extern const char relax[], fixed[], presolve[], dualize[], feasibility[], linearize[],
    singlescenario[], converttofixed[];
extern const char feasrelaxs[], feasrelax[];

}  // namespace vz::model::docs
