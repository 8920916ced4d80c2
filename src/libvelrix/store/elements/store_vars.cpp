// Adding and deleting variables.
#include <algorithm>
#include <mutex>
#include <string>

#include "store/model.hpp"

namespace vrx {

bool valid_vtype(char c) {
  return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N';
}

void queue(VRXmodel *m, Change c) { m->p.changes.push_back(c); }

int add_columns(VRXmodel *m, int num, int numnz, const int *beg,
                const int *ind, const double *val, const double *obj,
                const double *lb, const double *ub, const char *vtype,
                const char *const *names) {
  if (num < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative variable count");
  if (numnz < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative nonzero count");
  if (numnz > 0 && (!beg || !ind || !val))
    return fail(m, VRX_ERROR_NULL_ARGUMENT, "Missing column arrays");
  const int nrows = static_cast<int>(m->s.rows.size());
  for (int j = 0; j < num; ++j) {
    if (obj && bad_coefficient(obj[j]))
      return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                  std::string(bad_number(obj[j]) ? "NaN" : "Infinite") + " objective coefficient");
    if ((lb && bad_number(lb[j])) || (ub && bad_number(ub[j])))
      return fail(m, VRX_ERROR_INVALID_ARGUMENT, "NaN bound for a variable");
    if (vtype && !valid_vtype(vtype[j]))
      return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                  std::string("Invalid variable type '") + vtype[j] + "'");
  }
  if (numnz > 0) {
    for (int j = 0; j < num; ++j) {
      int b = beg[j], e = (j + 1 < num) ? beg[j + 1] : numnz;
      if (b < 0 || e < b || e > numnz)
        return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Invalid column start array");
    }
    if (int rc = check_terms(m, "column", numnz, ind, val, nrows)) return rc;
  }
  const std::size_t first = m->s.lb.size(), total = first + num;
  Store &s = m->s;
  // Grown geometrically, so adding one variable at a time is amortised O(1);
  // all room is made before anything is appended.
  const auto room = [total](auto &a) {
    if (total > a.capacity()) a.reserve(std::max(total, 2 * a.capacity()));
  };
  room(s.lb);
  room(s.ub);
  room(s.vtype);
  room(s.obj);
  // one array at a time, each a plain loop
  for (int j = 0; j < num; ++j) s.lb.push_back_in_room(lb ? norm_bound(lb[j]) : 0.0);
  for (int j = 0; j < num; ++j) s.ub.push_back_in_room(ub ? norm_bound(ub[j]) : kInf);
  for (int j = 0; j < num; ++j) s.obj.push_back_in_room(obj ? obj[j] : 0.0);
  if (vtype)
    s.vtype.append(vtype, vtype + num);
  else
    for (int j = 0; j < num; ++j) s.vtype.push_back_in_room('C');
  if (names) {
    for (int j = 0; j < num; ++j)
      if (names[j] && names[j][0]) s.varnames.set(first + j, names[j]);
  }
  s.varnames.grow(total);
  // Coefficients in rows: queued, so rows keep their committed terms until
  // the update.  Repeated rows within one column are summed.
  if (numnz > 0) {
    std::vector<Term> col;
    for (int j = 0; j < num; ++j) {
      int b = beg[j], e = (j + 1 < num) ? beg[j + 1] : numnz;
      col.assign(0, Term{});
      for (int k = b; k < e; ++k) col.push_back(Term{ind[k], val[k]});
      std::stable_sort(col.begin(), col.end(),
                       [](const Term &a, const Term &b2) { return a.idx < b2.idx; });
      for (std::size_t k = 0; k < col.size();) {
        double v = col[k].val;
        std::size_t l = k + 1;
        while (l < col.size() && col[l].idx == col[k].idx) v += col[l++].val;
        if (v != 0.0)
          queue(m, Change{Change::kCoef, col[k].idx, static_cast<int>(first + j), 0, 0, v, 0});
        k = l;
      }
    }
  }
  m->changed = true;
  return 0;
}

namespace {

// Room for `need` columns in the four column arrays (geometric growth, so
// adding one variable at a time is amortised O(1)).  Throws with the sizes
// unchanged.
[[gnu::noinline]] void grow_columns(Store &s, std::size_t need) {
  const std::size_t cap = std::max<std::size_t>(need, 2 * s.lb.capacity());
  s.lb.reserve(cap);
  s.ub.reserve(cap);
  s.obj.reserve(cap);
  s.vtype.reserve(cap);
}

[[gnu::noinline, gnu::cold]] int refuse_column(VRXmodel *m, double obj, double lb, double ub,
                                               char vtype) {
  if (bad_coefficient(obj))
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string(bad_number(obj) ? "NaN" : "Infinite") + " objective coefficient");
  if (bad_number(lb) || bad_number(ub)) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "NaN bound for a variable");
  return fail(m, VRX_ERROR_INVALID_ARGUMENT, std::string("Invalid variable type '") + vtype + "'");
}

// One column without coefficients (VRXaddvar's common case): add_columns'
// checks and effects for num = 1, numnz = 0, and the cycle's UpdateMode
// read.  Undoes its own partial work when it runs out of memory, so its entry
// point records no store sizes per call.
inline int add_one_column(VRXmodel *m, double obj, double lb, double ub, char vtype,
                          const char *name) {
  if (bad_coefficient(obj) || bad_number(lb) || bad_number(ub) || !valid_vtype(vtype))
    return refuse_column(m, obj, lb, ub, vtype);
  Store &s = m->s;
  const std::size_t first = s.lb.size();
  // Capacities may differ (arrays assigned or compacted one by one): each
  // is checked, then the appends need no check of their own.
  if (first >= s.lb.capacity() || first >= s.ub.capacity() || first >= s.obj.capacity() ||
      first >= s.vtype.capacity())
    grow_columns(s, first + 1);
  s.lb.push_back_in_room(norm_bound(lb));
  s.ub.push_back_in_room(norm_bound(ub));
  s.obj.push_back_in_room(obj);
  s.vtype.push_back_in_room(vtype);
  try {
    if (name && name[0]) s.varnames.set(first, name);
    s.varnames.grow(first + 1);
    if (m->p.updatemode < 0) read_cycle_updatemode(m);
  } catch (...) {
    s.lb.resize(first);
    s.ub.resize(first);
    s.obj.resize(first);
    s.vtype.resize(first);
    s.varnames.truncate(first);
    throw;
  }
  m->changed = true;
  return 0;
}

// VRXaddvar's usual call, done in full or not at all: a model this thread
// already checked, no coefficients, no name, valid values, room in the
// column arrays, and this update cycle set up (UpdateMode read, no names
// kept).  Nothing in it can fail, so it needs no guard; anything else (and
// a model freed or solving meanwhile) answers false with the model as it
// was, and the call takes the general path.
inline bool plain_column(VRXmodel *m, int numnz, double obj, double lb, double ub, char vtype,
                         const char *name) noexcept {
  // obj finite (below kInf in magnitude), bounds not NaN
  const bool values_ok = (obj < kInf) & (obj > -kInf) & (lb == lb) & (ub == ub);
  return numnz == 0 && m && m == t_live_model && !(name && name[0]) && values_ok &&
         valid_vtype(vtype);
}

// The column appended where the arrays hold room, the entry lock held;
// false (nothing changed) when the model cannot take it this way.
inline bool append_plain_column(VRXmodel *m, double obj, double lb, double ub,
                                char vtype) noexcept {
  Store &s = m->s;
  const std::size_t first = s.lb.size();
  if (!m->live.load(std::memory_order_relaxed) || m->busy || m->p.updatemode < 0 ||
      s.varnames.any() || first >= s.lb.capacity() || first >= s.ub.capacity() ||
      first >= s.obj.capacity() || first >= s.vtype.capacity())
    return false;
  // NaN is ruled out, so clamping is norm_bound
  s.lb.push_back_in_room(std::min(std::max(lb, -kInf), kInf));
  s.ub.push_back_in_room(std::min(std::max(ub, -kInf), kInf));
  s.obj.push_back_in_room(obj);
  s.vtype.push_back_in_room(vtype);
  m->changed = true;
  return true;
}

// The first attempt: the column appended under the entry lock (of the
// model this thread remembers, which it holds pinned); false (nothing
// changed) when the model cannot take it this way (the general path then
// answers).
bool add_plain_column(VRXmodel *m, int numnz, int *, double *, double obj, double lb,
                      double ub, char vtype, const char *name) noexcept {
  if (!plain_column(m, numnz, obj, lb, ub, vtype, name)) return false;
  std::lock_guard hold(m->entry.mu);
  return append_plain_column(m, obj, lb, ub, vtype);
}

// VRXaddvar in general (out of line: the first attempt keeps a small frame).
[[gnu::noinline]] int add_var(VRXmodel *model, int numnz, int *vind, double *vval, double obj,
                              double lb, double ub, char vtype, const char *varname) noexcept {
  return guard_model(model, Use::kAppend, [=]() -> int {
    if (int rc = check_model(model)) return rc;
    if (numnz == 0) return add_one_column(model, obj, lb, ub, vtype, varname);
    return cut_back_on_failure(model, [=]() mutable -> int {
      int beg = 0;
      const char *names[1] = {varname};
      int rc = add_columns(model, 1, numnz, &beg, vind, vval, &obj, &lb, &ub, &vtype, names);
      if (rc == 0) cycle_updatemode(model);
      return rc;
    });
  });
}

}  // namespace

}  // namespace vrx

using namespace vrx;

extern "C" {

VRX_API int VRXaddvar(VRXmodel *model, int numnz, int *vind, double *vval,
                      double obj, double lb, double ub, char vtype,
                      const char *varname) {
  return vrx::guard_model(add_plain_column, add_var, model, numnz, vind, vval, obj, lb, ub,
                          vtype, varname);
}

VRX_API int VRXaddvars(VRXmodel *model, int numvars, int numnz, int *vbeg,
                       int *vind, double *vval, double *obj, double *lb,
                       double *ub, char *vtype, char **varnames) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      int rc = add_columns(model, numvars, numnz, vbeg, vind, vval, obj, lb, ub,
                           vtype, varnames);
      if (rc == 0) cycle_updatemode(model);
      return rc;
    });
  });
}

VRX_API int VRXdelvars(VRXmodel *model, int numdel, int *ind) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      const int limit = total_vars(model);
      return queue_deletions(model, numdel, ind, limit, "Variable", model->p.delvars);
    });
  });
}

}  // extern "C"
