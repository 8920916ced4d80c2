// The parameter methods of Env, defined in envparams.cpp and placed in the
// class by define_env in the order of the class body.
#pragma once

#include "toolkit/ref.hpp"

namespace vz::env::params {

extern PyMethodDef repr_def;          // __repr__
extern PyMethodDef paramlist_def;     // _paramlist(paramname)
extern PyMethodDef getparaminfo_def;  // _getParamInfo(paramname)
extern PyMethodDef setone_def;        // __setone(paraminfo, newval)
extern PyMethodDef getparam_def;      // getParam(paramname)
extern PyMethodDef setparam_def;      // setParam(paramname, newval)
extern PyMethodDef resetparams_def;   // resetParams()
extern PyMethodDef readparams_def;    // readParams(filename)
extern PyMethodDef writeparams_def;   // writeParams(filename)

}  // namespace vz::env::params
