// Objectives: the model objective, further objectives, piecewise-linear
// objectives and the quadratic objective terms.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "store/model.hpp"

namespace vrx {
namespace {

// Copies the caller's arrays, so they need not outlive the call. n must not be negative and the
// arrays must have passed check_terms, as nothing is checked here.
std::vector<Term> terms(VRXmodel *m, int n, const int *ind, const double *val) {
  std::vector<Term> t(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) t[k] = Term{ind[k], val[k]};
  merge_terms(m, t);
  return t;
}

// Only entries that are not zero already are written: a column that is
// mostly zeros (or not yet backed by memory) is then read, not rewritten.
template <class V>
void zero_first(V &v, int n) {
  // The end is held between 0 and the vector's length, so a short coefficient vector is not
  // lengthened just to hold zeros.
  const std::size_t end = std::min<std::size_t>(v.size(), static_cast<std::size_t>(std::max(n, 0)));
  for (std::size_t j = 0; j < end; ++j)
    if (std::bit_cast<std::uint64_t>(v[j]) != 0) v[j] = 0.0;  // -0.0 too
}

}  // namespace

// Puts a recorded objective into the store, replacing the linear terms, the quadratic terms and
// the constant together. s.obj must already have a slot for each column named in o.lin, as this
// does not resize it.
void apply_objective(VRXmodel *m, const ObjectiveSet &o) {
  Store &s = m->s;
  // Clearing must come before the writes below, and it stops at the variable count of the call, so
  // later columns keep their coefficients. With nvars_at_call 3, obj {1, 2, 3, 4} and the single
  // term (1, 5), the result is {0, 5, 0, 4}.
  zero_first(s.obj, o.nvars_at_call);
  for (const Term &t : o.lin) s.obj[t.idx] = t.val;
  // The quadratic part is replaced even when the new one is empty, so setting a purely linear
  // objective removes earlier quadratic terms.
  s.qobj = o.quad;
  s.objcon = o.con;
  // Sense 0 means the caller gave none, and the model keeps the one it has.
  if (o.sense != 0) s.modelsense = o.sense;
}

void apply_objectiven(VRXmodel *m, const ObjectiveNSet &o) {
  Store &s = m->s;
  // Index 0 is the model objective itself, so it is written to s.obj and not to objn. The
  // quadratic terms and the sense stay as they were.
  if (o.index == 0) {
    zero_first(s.obj, o.nvars_at_call);
    for (const Term &t : o.lin) s.obj[t.idx] = t.val;
    s.objcon = o.con;
    s.obj0 = Objective0Attrs{o.priority, o.weight, o.reltol, o.abstol, o.name};
    return;
  }
  // Objective i lies at objn[i - 1], because index 0 has no entry there. Index 3 on an empty list
  // makes objn three long, raises numobj to at least 4 and fills objn[2]; the entries skipped keep
  // their default values.
  if (s.objn.size() < static_cast<std::size_t>(o.index)) s.objn.resize(o.index);
  s.numobj = std::max(s.numobj, o.index + 1);
  ObjectiveN &n = s.objn[o.index - 1];
  zero_first(n.coef, o.nvars_at_call);
  for (const Term &t : o.lin) {
    // The coefficients may be shorter than the number of columns. The first term past the end
    // lengthens them to the full column count at once, which relies on s.lb having an entry for
    // each column.
    if (n.coef.size() <= static_cast<std::size_t>(t.idx)) n.coef.resize(s.lb.size(), 0.0);
    n.coef[t.idx] = t.val;
  }
  n.con = o.con;
  n.priority = o.priority;
  n.weight = o.weight;
  n.reltol = o.reltol;
  n.abstol = o.abstol;
  n.name = o.name;
}

}  // namespace vrx

using namespace vrx;

extern "C" {

// Checks the arguments and records a copy as a pending change; model->s is not written here. The
// checks come before the first change to the pending lists, so a refused call leaves nothing
// behind.
VRX_API int VRXsetobjective(VRXmodel *model, int sense, int lnz, int *lind,
                            double *lval, int qnz, int *qrow, int *qcol,
                            double *qval, double constant) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (sense != 0 && sense != 1 && sense != -1)
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    "Objective sense must be 0, 1 (minimize) or -1 (maximize)");
      if (bad_number(constant))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN objective constant");
      const int nv = total_vars(model);
      if (int rc = check_terms(model, "objective", lnz, lind, lval, nv)) return rc;
      if (int rc = check_qterms(model, "objective", qnz, qrow, qcol, qval, nv)) return rc;
      // nv is stored with the set because apply_objective clears only the columns counted at this
      // moment.
      ObjectiveSet o{sense, nv, terms(model, lnz, lind, lval), {}, constant};
      o.quad.resize(static_cast<std::size_t>(qnz));
      for (int k = 0; k < qnz; ++k) o.quad[k] = QTerm{qrow[k], qcol[k], qval[k]};
      merge_qterms(o.quad);
      model->p.objsets.push_back(std::move(o));
      // The queued change refers to the set by its position in objsets, so the set has to be
      // pushed first. The first pending set gets position 0.
      queue(model, Change{Change::kObjective, 0,
                          static_cast<int>(model->p.objsets.size()) - 1, 0, 0, 0.0, 0});
      return 0;
    });
  });
}

VRX_API int VRXsetobjectiven(VRXmodel *model, int index, int priority,
                             const char *name, int lnz, int *lind, double *lval,
                             double weight, double abstol, double reltol,
                             double constant) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (index < 0)
        return fail(model, VRX_ERROR_VALUE_OUT_OF_RANGE, "Negative objective index");
      // The largest index accepted is kMaxObjectives - 1, as index 0 counts as one of the
      // objectives.
      if (index >= kMaxObjectives)
        return fail(model, VRX_ERROR_VALUE_OUT_OF_RANGE,
                    "Objective index " + std::to_string(index) + " is above the limit of " +
                        std::to_string(kMaxObjectives - 1));
      for (double v : {weight, abstol, reltol, constant})
        if (bad_number(v))
          return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN in objective settings");
      const int nv = total_vars(model);
      if (int rc = check_terms(model, "objective", lnz, lind, lval, nv)) return rc;
      model->p.objnsets.push_back(ObjectiveNSet{index, priority, nv, name ? name : "",
                                                terms(model, lnz, lind, lval), weight,
                                                abstol, reltol, constant});
      // A negative p.numobj means no count is pending, and the stored count is the starting point.
      // With s.numobj 1 and nothing pending, index 2 makes the pending count 3, and a later call
      // with index 1 leaves it at 3.
      const int inforce = model->p.numobj < 0 ? model->s.numobj : model->p.numobj;
      model->p.numobj = std::max(inforce, index + 1);
      queue(model, Change{Change::kObjectiveN, 0,
                          static_cast<int>(model->p.objnsets.size()) - 1, 0, 0, 0.0, 0});
      return 0;
    });
  });
}

// Each array may be null and is then skipped, so a caller can ask for the count first and come
// back with arrays of that size. The terms are those in the store, without objectives still
// pending.
VRX_API int VRXgetq(VRXmodel *model, int *numqnzP, int *qrow, int *qcol,
                    double *qval) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!numqnzP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the count");
      const std::vector<QTerm> &q = model->s.qobj;
      *numqnzP = static_cast<int>(q.size());
      for (std::size_t k = 0; k < q.size(); ++k) {
        if (qrow) qrow[k] = q[k].row;
        if (qcol) qcol[k] = q[k].col;
        if (qval) qval[k] = q[k].val;
      }
      return 0;
    });
  });
}

VRX_API int VRXsetpwlobj(VRXmodel *model, int var, int npoints, double *x,
                         double *y) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (var < 0 || var >= total_vars(model))
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                    "Variable index " + std::to_string(var) + " out of range");
      if (npoints < 2)
        return fail(model, VRX_ERROR_INVALID_PIECEWISE_OBJ,
                    "A piecewise-linear objective needs at least two points");
      if (!x || !y) return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing point arrays");
      for (int k = 0; k < npoints; ++k) {
        // This test must precede the order test below: a comparison with NaN is false, so a NaN
        // breakpoint would pass as not decreasing.
        if (bad_number(x[k]) || bad_number(y[k]))
          return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN point of a piecewise-linear objective");
        // Equal neighbours are allowed: x = 0, 1, 1, 2 passes, while 0, 2, 1 is refused at its
        // third point.
        if (k > 0 && x[k] < x[k - 1])
          return fail(model, VRX_ERROR_INVALID_PIECEWISE_OBJ,
                      "Breakpoints of a piecewise-linear objective must not decrease");
      }
      // Both point arrays are copied, so the caller may reuse them once the call returns.
      model->p.pwlsets.push_back(PwlSet{var, Pwl{std::vector<double>(x, x + npoints),
                                                 std::vector<double>(y, y + npoints)}});
      queue(model, Change{Change::kPwl, 0,
                          static_cast<int>(model->p.pwlsets.size()) - 1, 0, 0, 0.0, 0});
      return 0;
    });
  });
}

VRX_API int VRXgetpwlobj(VRXmodel *model, int var, int *npointsP, double *x,
                         double *y) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!npointsP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the count");
      if (var < 0 || var >= model->n.vars)
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                    "Variable index " + std::to_string(var) + " out of range");
      // A lookup with find adds no entry for a variable without a function. Such a variable is not
      // an error: it answers zero points and leaves x and y untouched.
      auto it = model->s.pwl.find(var);
      if (it == model->s.pwl.end()) {
        *npointsP = 0;
        return 0;
      }
      const Pwl &f = it->second;
      *npointsP = static_cast<int>(f.x.size());
      // No length is passed in, so x and y must each have room for the full number of points.
      if (x) std::copy(f.x.begin(), f.x.end(), x);
      if (y) std::copy(f.y.begin(), f.y.end(), y);
      return 0;
    });
  });
}

}  // extern "C"
