// Helpers shared by the environment classes and functions: the solver
// environment of an Env, text arguments for the solver, keyword calls and
// constants read from VRX at call time.
#pragma once

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz::env {

// The solver environment held in obj._cenv (null for None).  False with an
// exception set when the field is missing or not a capsule.
bool get_cenv(PyObject *obj, VRXenv **out);
// As get_cenv, but an Env whose _cenv is None (disposed, or never created)
// raises VelrixError(-1, "Invalid Environment").
bool live_cenv(PyObject *obj, VRXenv **out);

// `text` as solver bytes (module/text.hpp: through _stringtobytes, a NUL
// inside refused with ValueError naming `what`).  The result stays valid
// while `holder` lives.
bool solver_text(PyObject *text, const char *what, Ref &holder, const char **out);

// fn(*args, **{kwname: kwvalue ...}) with keyword names and values in two
// parallel lists.
Ref call(PyObject *fn, std::initializer_list<PyObject *> args,
         std::initializer_list<const char *> kwnames = {},
         std::initializer_list<PyObject *> kwvalues = {});
// obj.name(*args, **{kwname: kwvalue ...}).  `name` is a string literal
// (its interned string is cached by address, vz::interned).
Ref call_method(PyObject *obj, const char *name, std::initializer_list<PyObject *> args,
                std::initializer_list<const char *> kwnames = {},
                std::initializer_list<PyObject *> kwvalues = {});

// The velrix class, looked up now.
Ref velrix_class();
// velrix._getdefaultenv(create=False): the default environment or None.
Ref default_env_if_any();
// velrix._getmodels().
Ref main_models();

// The context-manager methods of Env and Batch: __enter__ gives the object
// itself, __exit__ calls its close() and returns False.
extern PyMethodDef enter_def, exit_def;

// Constants of VRX, read when needed.
bool vrx_int(const char *name, int *out);
bool vrx_double(const char *name, double *out);

}  // namespace vz::env
