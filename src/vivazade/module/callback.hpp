// CallbackClass: the callback codes and the callback state object of one
// optimization run (VRX.Callback is one made with no model and no function).
//
// module/callback.cpp builds the class in this order: docstring, where codes,
// what codes, __init__, then the per-run methods.  Those methods belong to the
// model core, which contributes them by defining
//
//   bool vz::body::add_callback_run_methods(vz::ClassBuilder &cls) {
//     cls.method(&solnow_def).method(&callback_def);   // _solnow, callback
//     return true;
//   }
//
// in a file of its own.  Until such a file exists, a weak default in
// callback.cpp adds nothing.  Return false with an exception set to fail the
// import.
#pragma once

#include "toolkit/classbuilder.hpp"

namespace vz::body {

bool add_callback_run_methods(ClassBuilder &cls);

}  // namespace vz::body
