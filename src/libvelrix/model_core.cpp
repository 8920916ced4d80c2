// Shared pieces of the model store: handle checks, error texts, names,
// extra attribute columns and term checks.
#include <cmath>
#include <string>

#include "model.hpp"

namespace vrx {

// A pointer the registry does not hold comes back as null, so a caller needs only one null test
// for both a null and a stale handle.
VRXmodel *live_model(VRXmodel *m) {
  return model_registry().contains(m) ? m : nullptr;
}

// Returns the code it was given, so a check can store its text and leave in one statement. With a
// null model the text is dropped and only the code survives.
int fail(VRXmodel *m, int code, const std::string &text) {
  if (m) m->errormsg = text;
  return code;
}

bool bad_number(double v) { return std::isnan(v); }

// Everything at or beyond kInf collapses to exactly kInf, with the same on the negative side. NaN
// fails both comparisons and passes through unchanged, so it has to be caught separately with
// bad_number.
double norm_bound(double v) {
  if (v >= kInf) return kInf;
  if (v <= -kInf) return -kInf;
  return v;
}

int total_vars(const VRXmodel *m) { return static_cast<int>(m->s.lb.size()); }

// Stops at the first bad term. Indices must lie in [0, limit). With n == 0 null arrays are
// accepted, and infinite coefficients pass because only NaN is refused.
int check_terms(VRXmodel *m, const char *what, int n, const int *ind,
                const double *val, int limit) {
  if (n < 0)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Negative term count for ") + what);
  if (n > 0 && (!ind || !val))
    return fail(m, VRX_ERROR_NULL_ARGUMENT,
                std::string("Missing term arrays for ") + what);
  for (int k = 0; k < n; ++k) {
    if (ind[k] < 0 || ind[k] >= limit)
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string("Index ") + std::to_string(ind[k]) +
                      " out of range in " + what);
    if (std::isnan(val[k]))
      return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                  std::string("NaN coefficient in ") + what);
  }
  return 0;
}

// Sums duplicate columns in place in linear time, keeping the order of first appearance, then
// drops zero sums. For example (3, 2), (5, 1), (3, -2) first becomes (3, 0), (5, 1) and ends as
// (5, 1). Indices must already be checked against the column count, since they address mark
// directly.
void merge_terms(VRXmodel *m, std::vector<Term> &t) {
  // mark[j] == stamp: column j already has a term, at slot[j]
  std::vector<int> &mark = m->scratch, &slot = m->slot;
  // New entries start at 0, which is never a live stamp, so they read as unseen. The extra 1024
  // spares a resize for each column added later.
  if (mark.size() < m->s.lb.size()) {
    mark.resize(m->s.lb.size() + 1024, 0);
    slot.resize(mark.size());
  }
  // Raising the stamp forgets the marks of the previous call without clearing the array. After a
  // wrap old marks could match again, hence the full clear.
  if (++m->stamp == 0) {  // wrapped: clear and restart
    std::fill(mark.begin(), mark.end(), 0);
    m->stamp = 1;
  }
  std::size_t out = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    int j = t[k].idx;
    if (mark[j] == m->stamp) {
      t[slot[j]].val += t[k].val;
    } else {
      mark[j] = m->stamp;
      slot[j] = static_cast<int>(out);
      t[out++] = t[k];
    }
  }
  t.resize(out);
  // Zeros go in a second pass because a sum is final only once every duplicate has been added.
  std::size_t w = 0;
  for (std::size_t k = 0; k < t.size(); ++k)
    if (t[k].val != 0.0) t[w++] = t[k];
  t.resize(w);
}

void invalidate_caches(VRXmodel *m) {
  m->csc.valid = false;
  m->csc.beg.clear();
  m->csc.row.clear();
  m->csc.val.clear();
  m->varbyname.reset();
  m->rowbyname.reset();
}

// ---- names ---------------------------------------------------------------

namespace {
const std::string kEmpty;
}

// Positions past the end read as empty, which lets the column stay shorter than the number of
// items it names.
const std::string &NameColumn::get(std::size_t i) const {
  return i < v_.size() ? v_[i] : kEmpty;
}

void NameColumn::set(std::size_t i, const char *name) {
  set(i, std::string(name ? name : ""));
}

void NameColumn::set(std::size_t i, std::string name) {
  // An empty name past the end already reads as empty, so storing it would only allocate.
  if (name.empty() && i >= v_.size()) return;
  if (i >= v_.size()) v_.resize(i + 1);
  v_[i] = std::move(name);
}

// A column without names stays unallocated.
void NameColumn::grow(std::size_t n) {
  if (!v_.empty() && v_.size() < n) v_.resize(n);
}

// newpos maps old to new positions, negative for removed items. Survivors must keep their order,
// so that a move never overwrites an entry not yet read. With {0, -1, 1} and newsize 2, entry 2
// moves to 1 and the tail is cut.
void NameColumn::compact(const std::vector<int> &newpos, std::size_t newsize) {
  if (v_.empty()) return;
  for (std::size_t i = 0; i < v_.size() && i < newpos.size(); ++i)
    if (newpos[i] >= 0 && static_cast<std::size_t>(newpos[i]) != i)
      v_[newpos[i]] = std::move(v_[i]);
  v_.resize(std::min(v_.size(), newsize));
}

// ---- extra attribute columns ----------------------------------------------

const ExtraColumn *Extras::find(int attr) const {
  auto it = cols_.find(attr);
  return it == cols_.end() ? nullptr : &it->second;
}

// Creates the column on first use with the type and defaults from attr_meta, then pads it to at
// least n entries. Only the vector matching vtype is grown, and existing values are kept.
ExtraColumn &Extras::get_or_make(int attr, std::size_t n) {
  auto it = cols_.find(attr);
  if (it == cols_.end()) {
    const AttrMeta &meta = attr_meta(attr);
    ExtraColumn c;
    c.vtype = meta.vtype;
    c.ddef = meta.ddef;
    c.idef = meta.idef;
    it = cols_.emplace(attr, std::move(c)).first;
  }
  ExtraColumn &c = it->second;
  switch (c.vtype) {
    case kDbl: if (c.d.size() < n) c.d.resize(n, c.ddef); break;
    case kInt: if (c.i.size() < n) c.i.resize(n, c.idef); break;
    case kStr: if (c.s.size() < n) c.s.resize(n); break;
    default: if (c.c.size() < n) c.c.resize(n, 0); break;
  }
  return c;
}

// All four vectors are compacted without looking at vtype; get_or_make fills just one of them, so
// the others are empty.
void Extras::compact(const std::vector<int> &newpos, std::size_t newsize) {
  for (auto &[id, c] : cols_) {
    compact_vec(c.d, newpos, newsize);
    compact_vec(c.i, newpos, newsize);
    compact_vec(c.s, newpos, newsize);
    compact_vec(c.c, newpos, newsize);
  }
}

}  // namespace vrx

// Deep copy of a model: store, queued changes and solution; caches and the
// environment are not shared (the caller sets env).
_VRXmodel::_VRXmodel(const _VRXmodel &o)
    : errormsg(), env(nullptr), s(o.s), p(o.p), n(o.n), sol(o.sol),
      changed(o.changed) {}

namespace vrx {

// As check_terms, but for index pairs: row and col both index the same range [0, limit).
int check_qterms(VRXmodel *m, const char *what, int n, const int *row,
                 const int *col, const double *val, int limit) {
  if (n < 0)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Negative term count for ") + what);
  if (n > 0 && (!row || !col || !val))
    return fail(m, VRX_ERROR_NULL_ARGUMENT,
                std::string("Missing term arrays for ") + what);
  for (int k = 0; k < n; ++k) {
    if (row[k] < 0 || row[k] >= limit || col[k] < 0 || col[k] >= limit)
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string("Index out of range in ") + what);
    if (std::isnan(val[k]))
      return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                  std::string("NaN coefficient in ") + what);
  }
  return 0;
}

}  // namespace vrx

namespace vrx {

void Extras::truncate(std::size_t n) {
  for (auto &[id, c] : cols_) {
    if (c.d.size() > n) c.d.resize(n);
    if (c.i.size() > n) c.i.resize(n);
    if (c.s.size() > n) c.s.resize(n);
    if (c.c.size() > n) c.c.resize(n);
  }
}

// Records sizes only, not contents. Restoring can therefore undo appended entries, but not edits
// to entries that existed when the mark was taken.
StoreMark::StoreMark(const VRXmodel *m)
    : vars_(m->s.lb.size()), rows_(m->s.rows.size()), sos_(m->s.sos.size()),
      qrows_(m->s.qrows.size()), gens_(m->s.gens.size()),
      changes_(m->p.changes.size()), strs_(m->p.strs.size()),
      objsets_(m->p.objsets.size()), objnsets_(m->p.objnsets.size()),
      pwlsets_(m->p.pwlsets.size()), slackrows_(m->p.slackrows.size()),
      del_{m->p.delvars.size(), m->p.delrows.size(), m->p.delsos.size(),
           m->p.delq.size(), m->p.delgen.size()} {}

namespace {
// Only ever shrinks: a vector already shorter than the mark is left alone rather than padded.
template <class V>
void cut(V &v, std::size_t n) {
  if (v.size() > n) v.resize(n);
}
}  // namespace

// Cuts the parallel arrays of each kind of item to one common length, so values, names and extras
// stay aligned by index. The mark itself is unchanged.
void StoreMark::restore(VRXmodel *m) const {
  Store &s = m->s;
  for (auto *v : {&s.lb, &s.ub, &s.obj}) cut(*v, vars_);
  cut(s.vtype, vars_);
  s.varnames.truncate(vars_);
  s.varextras.truncate(vars_);
  cut(s.rows, rows_);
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
  // The del_ indices follow the order of the constructor's list: columns, rows, SOS sets,
  // quadratic rows, general constraints.
  cut(p.delvars, del_[0]);
  cut(p.delrows, del_[1]);
  cut(p.delsos, del_[2]);
  cut(p.delq, del_[3]);
  cut(p.delgen, del_[4]);
}

}  // namespace vrx
