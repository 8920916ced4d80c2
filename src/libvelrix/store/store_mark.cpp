// Cutting the store back after an add that ran out of memory.
#include "store/model.hpp"

namespace vrx {

namespace {
// Only ever shortens: an array the failed add had not reached yet may be no longer than n, and a
// plain resize could lengthen it. With n = 5, a size of 7 becomes 5 and a size of 4 stays 4.
template <class V>
void cut(V &v, std::size_t n) {
  if (v.size() > n) v.resize(n);
}
}  // namespace

// Removes entries past the marked counts; values overwritten before them are not put back.
void StoreMark::restore(VRXmodel *m) const {
  Store &s = m->s;
  for (auto *v : {&s.lb, &s.ub, &s.obj}) cut(*v, vars_);
  cut(s.vtype, vars_);
  s.varnames.truncate(vars_);
  s.varextras.truncate(vars_);
  s.rows.cut(rows_);
  cut(s.sense, rows_);
  cut(s.rhs, rows_);
  cut(s.rangelo, rows_);
  s.rownames.truncate(rows_);
  s.rowextras.truncate(rows_);
  cut(s.sos, sos_);
  s.sosextras.truncate(sos_);
  cut(s.qrows, qrows_);
  s.qnames.truncate(qrows_);
  s.qextras.truncate(qrows_);
  cut(s.gens, gens_);
  s.gennames.truncate(gens_);
  s.genextras.truncate(gens_);
  Pending &p = m->p;
  cut(p.changes, changes_);
  cut(p.strs, strs_);
  cut(p.objsets, objsets_);
  cut(p.objnsets, objnsets_);
  cut(p.pwlsets, pwlsets_);
  cut(p.slackrows, slackrows_);
  // The order of del_ is fixed: variables, rows, SOS, quadratic rows, general constraints.
  cut(p.delvars, del_[0]);
  cut(p.delrows, del_[1]);
  cut(p.delsos, del_[2]);
  cut(p.delq, del_[3]);
  cut(p.delgen, del_[4]);
}

}  // namespace vrx
