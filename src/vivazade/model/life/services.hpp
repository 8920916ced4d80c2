// Members of the model services added to the class in model.cpp:
//   message.cpp   _splitlongmessage and the printing helpers (message.hpp)
//   objective.cpp setObjective, getObjective, setObjectiveN (objective.hpp)
//   pwlobj.cpp    setPWLObj, getPWLObj (objective.hpp)
//   params.cpp    setParam, resetParams, getParamInfo
//   copy.cpp      copy
//   stats.cpp     printStats
//   quality.cpp   printQuality, _getConstrName
//   attrtable.cpp printAttr
//   display.cpp   display
#pragma once

#include "toolkit/classbuilder.hpp"
#include "toolkit/ref.hpp"

namespace vz::model::params {
void add_param_members(ClassBuilder &cls);
}
namespace vz::model::copying {
void add_copy_members(ClassBuilder &cls);
}
namespace vz::model::reports {
void add_stats_members(ClassBuilder &cls);
void add_quality_members(ClassBuilder &cls);
void add_attrtable_members(ClassBuilder &cls);
void add_display_members(ClassBuilder &cls);

// Helpers the reports share (reportutil.cpp).
// self.<name> as an ordinary attribute (model attributes through getAttr).
Ref read(PyObject *self, const char *name);
// a > b (Python comparison) against a number: 1, 0 or -1.
int greater(PyObject *a, double b);
// The model's name for the reports: "Unnamed" for the empty text.
Ref report_name(PyObject *self);
// Clears the pending exception when it is an ordinary Exception (true);
// leaves a MemoryError and anything else (KeyboardInterrupt, SystemExit)
// pending (false).
bool swallow();
}  // namespace vz::model::reports
