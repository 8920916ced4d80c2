// Help texts of Model and its methods.
#pragma once

namespace vz::model::docs {

extern const char model[], dispose[], close[], remove[], update[], getattr[], setattr[];
extern const char getvars[], getconstrs[], getsoss[], getqconstrs[], getgenconstrs[],
    getvarbyname[], getconstrbyname[];

}  // namespace vz::model::docs
