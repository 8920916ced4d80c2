// The steps every general-constraint builder and query of Model shares.
//
//   builders.cpp      addGenConstrMax, Min, Abs, And, Or, Norm
//   funcbuilders.cpp  addGenConstrPWL, Poly and the nine fixed functions
//   indicator.cpp     addGenConstrIndicator, _addSingleGenConstrIndicator
//   queries.cpp       getGenConstrMax ... getGenConstrIndicator
//   funcqueries.cpp   getGenConstrPWL ... getGenConstrLogistic
//   genexpr.cpp       GenExpr and its six classes, max_, min_, abs_, ...
//   docs.cpp          the help texts of the builders and queries
#pragma once

#include "elements/state.hpp"
#include "model/construct/construct.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/errors.hpp"
#include "toolkit/ref.hpp"

namespace vz::genconstr {

using model::construct::Buf;

// Model.__setup(), then the model's capsule for the variable tests.
bool begin(PyObject *self, Ref &cmodel);

// The solver index of a single-variable argument: a Var of this model
// (directly), anything else through _extract_varlike_cindex (a one-element
// MVar stands for its variable; other values are refused there).
bool var_index(PyObject *self, PyObject *cmodel, PyObject *v, int *out);

// A name or options text for the solver: None stands for "".
bool solver_text(PyObject *v, const char *what, Ref &holder, const char **out);

// The count of a sequence argument as the solver's 32-bit count:
// TypeError from len(), OverflowError above 2**31 - 1.
bool count_of(PyObject *seq, int *out);

// Item i of a sequence converted to a double (texts refused).
bool item_double(PyObject *seq, Py_ssize_t i, double *out);

// The library call and the new handle: the handle is made first, `call`
// gets the model pointer read at this moment, a non-zero code raises
// VelrixError(code, self), success appends GenConstr(self._cmodel, -1).
template <class Call>
PyObject *add_one(PyObject *self, Call &&call) {
  Ref made(elements::bare_handle(elements::kGenConstr));
  if (!made) return nullptr;
  model::construct::Live lv;
  if (!model::construct::live(self, lv)) return nullptr;
  if (const int rc = call(lv.m)) return raise_velrix(rc, self);
  return model::construct::append_made<elements::kGenConstr>(self, made.release());
}

// The help texts (docs.cpp), by method name; null for an unknown name.
const char *doc_of(const char *method);
// Adds the methods defs[0..n) to Model, each with its help text.
bool add_documented(PyObject *model_class, PyMethodDef *defs, size_t n);

// Members added to Model, and the general expressions (module level).
bool add_builder_methods(PyObject *model_class);
bool add_function_builder_methods(PyObject *model_class);
bool add_indicator_methods(PyObject *model_class);
// _addSingleGenConstrIndicator with the terms of the LinExpr `expr` (checked
// by the caller, flattened here) read in place rather than given as lists.
PyObject *add_single_indicator(PyObject *self, PyObject *binvar, PyObject *binval, PyObject *expr,
                               PyObject *sense, PyObject *rhs, PyObject *name);
// True when `fn` is this module's _addSingleGenConstrIndicator bound to `self`.
bool is_single_indicator(PyObject *fn, PyObject *self);
// _addNDGenConstrIndicator and the module function _convert_mle_to_predvar_predval.
bool add_indicator_nd_methods(PyObject *model_class);
bool add_query_methods(PyObject *model_class);
bool add_function_query_methods(PyObject *model_class);
bool define_general_expressions();

}  // namespace vz::genconstr

namespace vz::genconstr {

// The query frame: the index of `genconstr` (its __cindex__()), refused with
// VelrixError(20001, "general constraint not in model") when negative or
// when the handle is another model's.
bool query_index(PyObject *self, PyObject *genconstr, int *out);
// The model pointer read now for a query's library call.
bool query_ptr(PyObject *self, VRXmodel **out);
// The model's variable handles in solver order (Model.__vars), for the
// column lookups of a query.
bool var_list(PyObject *self, Ref &list);
// list[j] with Python's list indexing (IndexError past the end).
PyObject *var_at(PyObject *list, int j);
// A new list of the variables at the columns cols[0..n).
PyObject *vars_at(PyObject *list, const int *cols, int n);
// A new list of n floats.
PyObject *floats(const double *v, int n);

}  // namespace vz::genconstr
