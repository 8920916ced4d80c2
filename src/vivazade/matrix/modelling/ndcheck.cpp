// The check pass of the element road of _addNDConstr: every element's row,
// as addLConstr would hand it to the library, is checked before the first
// is added, so a matrix constraint of LinExpr elements goes in whole or not
// at all.  A refused element is handed to the model's addLConstr alone
// (which refuses it in its own words and stores nothing) and the error
// names the element in a note: "element (3, 1) of the matrix constraint".
#include <cmath>
#include <string>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/modelling/modelling.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix::modelling {

namespace {

// The checks of one element's row, sharing their buffers across elements.
struct RowCheck {
  PyObject *cmodel;
  bool sense_ok;
  std::vector<int> ind;
  std::vector<double> val;

  // 1 when the library would refuse the row of the LinExpr `le` (a
  // coefficient, as sent, NaN or 1e100 and beyond in magnitude; a NaN
  // right-hand side; a sense other than '<', '>' and '='), 0 when it would
  // take it, -1 with an error: a variable of another model or not placed
  // in this one ("Variable not in model", the variable noted) included,
  // which addLConstr itself does not look for.
  int refused(PyObject *le) {
    if (!expr::linexpr_check(le) || !expr::linexpr_flatten(le)) return -1;
    // The sum of the magnitudes bounds every coefficient VRXclean2 merges
    // from them: the row is compacted, as addLConstr sends it, only when
    // that sum reaches the limit (or is NaN).
    double total = 0.0;
    if (!terms(le, false, &total)) return -1;
    if (!sense_ok || std::isnan(expr::lin_constant(le))) return 1;
    if (total < 1e100) return 0;
    ind.clear();
    val.clear();
    if (!terms(le, true, &total)) return -1;
    int tnz = static_cast<int>(ind.size());
    if (tnz > 0) VRXclean2(&tnz, ind.data(), val.data());
    for (int j = 0; j < tnz; ++j)
      if (!(std::fabs(val[static_cast<size_t>(j)]) < 1e100)) return 1;
    return 0;
  }

  // Every term's variable placed in this model (false with the error), the
  // magnitudes of the coefficients summed into `total`; with `lay` the
  // positions and coefficients appended to ind and val.
  bool terms(PyObject *le, bool lay, double *total) {
    // A handle's __cindex__ may run code that changes the expression: its
    // size is read again each round.
    for (Py_ssize_t i = 0; i < expr::lin_size(le); ++i) {
      Ref var;
      double c;
      int at;
      if (!expr::lin_term_at(le, i, var, &c) ||
          !model::construct::var_position(cmodel, var.get(), &at))
        return false;
      *total += std::fabs(c);
      if (lay) {
        ind.push_back(at);
        val.push_back(c);
      }
    }
    return true;
  }
};

// Notes "element (i, j) of the matrix constraint" for the flat position
// `at` (C order) of `shape` on the error being raised.
void note_element(PyObject *shape, Py_ssize_t at) {
  std::vector<Py_ssize_t> extents;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  const bool ok = shape_extents(shape, extents);
  PyErr_Restore(type, value, tb);
  if (ok)
    add_note_format("element (%s) of the matrix constraint", position_text(extents, at).c_str());
}

}  // namespace

bool check_elements(PyObject *self, PyObject *learr, PyObject *shape, PyObject *sense,
                    PyObject *method, PyObject *kwnames) {
  model::construct::Live lv;
  if (!model_ptr(self, lv)) return false;
  char s = 0;
  if (!model::construct::first_char(sense, &s) && !clear_expected(PyExc_Exception)) return false;
  RowCheck check{lv.cmodel.get(), s == '<' || s == '>' || s == '=', {}, {}};
  ObjectWalk walk;
  if (!walk.open(learr)) return false;
  const Py_ssize_t n = walk.size();
  for (Py_ssize_t k = 0; k < n; ++k) {
    // Held while checked: the check may run code that rewrites the array.
    Ref el = Ref::borrow(walk.next());
    // An element of another kind goes to addLConstr unchecked.
    if (!Py_IS_TYPE(el.get(), expr::linexpr_type())) continue;
    const int r = check.refused(el.get());
    if (r < 0) {
      note_element(shape, k);
      return false;
    }
    if (r == 0) continue;
    Ref zero(PyFloat_FromDouble(0.0)), noname(PyUnicode_FromString(""));
    if (!zero || !noname) return false;
    PyObject *call[] = {el.get(), sense, zero.get(), noname.get()};
    Ref c(PyObject_Vectorcall(method, call, 1, kwnames));
    if (c) {
      PyErr_Format(PyExc_SystemError, "element %zd was accepted after its check refused it", k);
      return false;
    }
    note_element(shape, k);
    return false;
  }
  return true;
}

}  // namespace vz::matrix::modelling
