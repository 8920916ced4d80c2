// Models whose solve runs without the interpreter lock.  While one does,
// calls from other Python threads that would change, free or solve it again
// are refused before anything changes.  Every function here is called with
// the interpreter lock held, which guards the record.
#pragma once

#include <Python.h>

#include "solverapi/velrix_c.h"

namespace vz::model {

// True, with VelrixError(10017, "Optimization in progress") raised, while
// `m` is solving.
bool refuse_busy(VRXmodel *m);

// Marks `m` as solving for its lifetime (made and destroyed with the lock held).
class BusyMark {
 public:
  explicit BusyMark(VRXmodel *m);
  ~BusyMark();
  BusyMark(const BusyMark &) = delete;
  BusyMark &operator=(const BusyMark &) = delete;

 private:
  VRXmodel *m_;
  bool marked_;
};

// Sets `_cenv` of every concurrent and multi-objective Env handed out by
// `model` to None (their environments are gone); `which` 0 both, 1
// concurrent only, 2 multi-objective only.
bool forget_solver_envs(PyObject *model, int which);

}  // namespace vz::model
