// The callback road of a solve: the entry point the library calls
// (callbackstub), CallbackClass's per-run methods, and the run of
// optimize/computeIIS with or without a user callback.
#pragma once

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz::model {

// optimize/computeIIS of `self` with `callback` (None or a callable):
// update, the checks, callback state and registration, the solve with the
// interpreter lock released, removal and the errors, in that order.
// `solve` is VRXoptimize or VRXcomputeIIS (the model is marked busy from
// the end of the checks to the end of the solve).  A call refused before
// the solve leaves the model's callback as it was, so a solve running on
// the model keeps calling its own.  New reference to None, or null.
PyObject *solve_with_callback(PyObject *self, PyObject *callback, int (*solve)(VRXmodel *));

// The callback state of a call in progress: cb = self._callback and its
// callback data.  A model whose last solve had no callback (or that never
// solved) gives Python's AttributeError of reading `None._cbdata`; a
// callback that is not running gives VelrixError(ERROR_CALLBACK, "Callback
// method called outside a callback").  False with an error set.
bool callback_in_progress(PyObject *self, Ref &cb, void **cbdata);

// The per-run methods of CallbackClass and the callback methods of Model.
bool add_callback_query_methods(PyObject *model_class);
bool add_callback_write_methods(PyObject *model_class);

}  // namespace vz::model
