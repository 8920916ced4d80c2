// Linear rows: adding, range rows, deleting, coefficients.
#include <algorithm>
#include <mutex>
#include <string>

#include "env/env.hpp"
#include "store/model.hpp"

namespace vrx {

bool valid_sense(char c) { return c == '<' || c == '>' || c == '='; }

int read_cycle_updatemode(VRXmodel *m) {
  m->p.updatemode = int_param(m->env, "UpdateMode");
  return m->p.updatemode;
}

namespace {

// Range sides at or beyond these count as unbounded when deciding whether a
// range row gets a slack column.  A caller clamps unbounded sides to +-1e25
// and then moves the expression's constant onto both sides; the margin below
// 1e25 keeps such a side unbounded for constants of up to 1e21.
constexpr double kRangeLimit = 9.999e24;

// Rows up to this long are searched directly by VRXgetcoeff.
constexpr std::size_t kShortRow = 32;

int add_row(VRXmodel *m, int numnz, const int *ind, const double *val,
            char sense, double rhs, double rangelo, const char *name) {
  if (int rc = check_terms(m, "constraint", numnz, ind, val, total_vars(m)))
    return rc;
  Store &s = m->s;
  if (static_cast<std::size_t>(numnz) <= RowStore::kShortMerge) {
    // short rows are merged in the pool itself
    s.rows.append_short(ind, val, static_cast<std::size_t>(numnz));
  } else {
    // The terms pass through a buffer kept per thread: no allocation per row.
    thread_local std::vector<Term> t;
    t.resize(static_cast<std::size_t>(numnz));
    for (int k = 0; k < numnz; ++k) t[k] = Term{ind[k], val[k]};
    merge_terms(m, t);
    s.rows.push_back(t);
  }
  s.sense.push_back(sense);
  s.rhs.push_back(norm_bound(rhs));
  s.rangelo.push_back(rangelo);
  if (name && name[0]) s.rownames.set(s.rows.size() - 1, name);
  s.rownames.grow(s.rows.size());
  m->changed = true;
  return 0;
}

// VRXaddconstr's usual call, done in full or not at all: a model this
// thread already checked, no name, a valid sense, a finite right-hand side,
// at most RowStore::kShortMerge terms with indices in range and finite
// values, room in the pool and the row arrays, and this update cycle set up
// (UpdateMode read, no names kept).  Merges the terms as add_row does.
// Nothing in it can fail, so it needs no guard; anything else (and a model
// freed or solving meanwhile) answers false with the model as it was, and
// the call takes the general path.
[[gnu::flatten]] bool add_plain_row(VRXmodel *m, int numnz, int *ind, double *val, char sense,
                                    double rhs, const char *name) noexcept {
  if (!m || m != t_live_model || (name && name[0]) || !valid_sense(sense) ||
      bad_coefficient(rhs) || static_cast<unsigned>(numnz) > RowStore::kShortMerge ||
      (numnz > 0 && (!ind || !val)))
    return false;
  std::lock_guard hold(m->entry.mu);
  Store &s = m->s;
  if (!m->live.load(std::memory_order_relaxed) || m->busy || m->p.updatemode < 0 ||
      s.rownames.any() || s.sense.size() >= s.sense.capacity() ||
      s.rhs.size() >= s.rhs.capacity() || s.rangelo.size() >= s.rangelo.capacity() ||
      !s.rows.append_short_checked(ind, val, static_cast<std::size_t>(numnz), s.lb.size()))
    return false;
  s.sense.push_back(sense);  // in room: no allocation
  s.rhs.push_back(rhs);
  s.rangelo.push_back(-kInf);
  m->changed = true;
  return true;
}

// VRXaddconstr in general (out of line: the first attempt keeps a small
// frame).
[[gnu::noinline]] int add_constr(VRXmodel *model, int numnz, int *cind, double *cval, char sense,
                                 double rhs, const char *constrname) noexcept {
  return guard_model(model, Use::kChange, [=]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!valid_sense(sense))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    std::string("Invalid constraint sense '") + sense + "'");
      if (bad_number(rhs))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN right-hand side");
      int rc = add_row(model, numnz, cind, cval, sense, rhs, -kInf, constrname);
      if (rc == 0) cycle_updatemode(model);
      return rc;
    });
  });
}

}  // namespace
}  // namespace vrx

using namespace vrx;

extern "C" {

VRX_API int VRXaddconstr(VRXmodel *model, int numnz, int *cind, double *cval,
                         char sense, double rhs, const char *constrname) {
  return vrx::guard_model(add_plain_row, add_constr, model, numnz, cind, cval, sense, rhs,
                          constrname);
}

VRX_API int VRXaddrangeconstr(VRXmodel *model, int numnz, int *cind,
                              double *cval, double lower, double upper,
                              const char *constrname) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      // A row that may get a slack column reads UpdateMode first, whatever
      // follows; a one-sided row reads it only once added, like a plain row.
      const bool lo_free = lower <= -kRangeLimit, up_free = upper >= kRangeLimit;
      const bool slack = lo_free == up_free && cycle_updatemode(model) == 1;
      if (bad_number(lower) || bad_number(upper))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN range bound");
      int rc;
      if (slack || lo_free == up_free) {
        // Two-sided: lower <= expr <= upper.  With a slack column (given at the
        // update) the row becomes expr - slack = 0, slack in [lower, upper].
        rc = add_row(model, numnz, cind, cval, slack ? '=' : '<', upper,
                     norm_bound(lower), constrname);
        if (rc == 0 && slack)
          model->p.slackrows.push_back(static_cast<int>(model->s.rows.size()) - 1);
      } else if (lo_free) {
        rc = add_row(model, numnz, cind, cval, '<', upper, -kInf, constrname);
      } else {
        rc = add_row(model, numnz, cind, cval, '>', lower, -kInf, constrname);
      }
      if (rc == 0) cycle_updatemode(model);
      return rc;
    });
  });
}

VRX_API int VRXdelconstrs(VRXmodel *model, int numdel, int *ind) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      const int limit = static_cast<int>(model->s.rows.size());
      return queue_deletions(model, numdel, ind, limit, "Constraint", model->p.delrows);
    });
  });
}

VRX_API int VRXchgcoeffs(VRXmodel *model, int cnt, int *cind, int *vind,
                         double *val) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (cnt < 0) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Negative count");
      if (cnt > 0 && (!cind || !vind || !val))
        return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing coefficient arrays");
      const int nrows = static_cast<int>(model->s.rows.size());
      const int nvars = total_vars(model);
      for (int k = 0; k < cnt; ++k) {
        if (cind[k] < 0 || cind[k] >= nrows)
          return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                      "Constraint index " + std::to_string(cind[k]) + " out of range");
        if (vind[k] < 0 || vind[k] >= nvars)
          return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                      "Variable index " + std::to_string(vind[k]) + " out of range");
        if (bad_coefficient(val[k]))
          return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                      std::string(bad_number(val[k]) ? "NaN" : "Infinite") + " coefficient");
      }
      for (int k = 0; k < cnt; ++k)
        queue(model, Change{Change::kCoef, cind[k], vind[k], 0, 0, val[k], 0});
      return 0;
    });
  });
}

VRX_API int VRXgetcoeff(VRXmodel *model, int constr, int var, double *valP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!valP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing result pointer");
      if (constr < 0 || constr >= model->n.rows)
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                    "Constraint index " + std::to_string(constr) + " out of range");
      if (var < 0 || var >= model->n.vars)
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                    "Variable index " + std::to_string(var) + " out of range");
      *valP = 0.0;
      const RowStore::View row = model->s.rows[constr];
      if (row.size() <= kShortRow) {
        for (const Term &t : row)
          if (t.idx == var) *valP = t.val;
        return 0;
      }
      // A long row: the column in the cached column-wise copy, whose rows
      // are in increasing order.
      const ColumnIndex &c = column_index(model);
      const auto first = c.row.begin() + static_cast<std::ptrdiff_t>(c.beg[var]);
      const auto last = c.row.begin() + static_cast<std::ptrdiff_t>(c.beg[var + 1]);
      const auto at = std::lower_bound(first, last, constr);
      if (at != last && *at == constr) *valP = c.val[at - c.row.begin()];
      return 0;
    });
  });
}

}  // extern "C"
