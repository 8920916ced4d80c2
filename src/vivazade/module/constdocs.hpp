// The help texts (class docstrings) of the constant namespaces.  Each text
// lives in the file named after it, <class>_doc.cpp.
#pragma once

namespace vz::docs {

extern const char attrconst[];    // AttrConstClass: the attribute reference
extern const char paramconst[];   // ParamConstClass: the parameter reference
extern const char callback[];     // CallbackClass: where and what codes
extern const char errorconst[];   // ErrorConstClass: error codes
extern const char statusconst[];  // StatusConstClass: optimization status codes
extern const char vrx[];          // VRX: the constants overview

}  // namespace vz::docs
