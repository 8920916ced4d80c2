// CallbackClass: the callback codes and the callback state object of one
// optimization run (VRX.Callback is one made with no model and no function).
//
// module/callback.cpp builds the class in this order: docstring, where codes,
// what codes, __init__.  The per-run methods (_solnow, callback, ...) belong
// to the model core, which adds them in the row of module/body.cpp that
// follows the class, with a definer of its own file:
//
//   bool vz::body::define_callback_run_methods() {
//     vz::Ref cls = vz::global("CallbackClass");
//     return cls && vz::add_methods(cls.get(), {&solnow_def, &callback_def});
//   }
//
// (vz::add_methods is in toolkit/classbuilder.hpp).  The row keeps a null
// definer until that file exists.
#pragma once

#include "toolkit/classbuilder.hpp"
