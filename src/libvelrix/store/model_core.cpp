// Shared pieces of the model store: handle checks, error texts, value and
// term checks, merging of repeated terms, the deep copy.
#include <cmath>
#include <string>

#include "store/model.hpp"

namespace vrx {

namespace {
// Lets go of the thread's remembered model when the thread ends.
struct RememberedModel {
  ~RememberedModel() { forget_live_model(); }
};
}  // namespace

void forget_live_model() noexcept {
  if (VRXmodel *m = t_live_model) {
    t_live_model = nullptr;
    unpin(m);
  }
}

// The pin the registry gives becomes the thread's pin on the model it
// remembers.
VRXmodel *live_model_lookup(VRXmodel *m) {
  if (!model_registry().pin(m)) return nullptr;
  static thread_local RememberedModel until_thread_end;
  (void)until_thread_end;
  forget_live_model();
  t_live_model = m;
  return m;
}

int fail(VRXmodel *m, int code, const std::string &text) {
  if (m) m->errormsg = text;
  return code;
}

void note_model_failure(VRXmodel *m, int code, const char *text) noexcept {
  (void)code;
  if (!m) return;
  try {
    m->errormsg = text;
  } catch (...) {  // no room for the text: the code alone tells
    m->errormsg.clear();
  }
}

namespace {
int refuse_coefficient(VRXmodel *m, double v, const char *what) {
  return fail(m, VRX_ERROR_INVALID_ARGUMENT,
              std::string(std::isnan(v) ? "NaN coefficient in " : "Infinite coefficient in ") +
                  what);
}
}  // namespace

int total_vars(const VRXmodel *m) { return static_cast<int>(m->s.lb.size()); }

int queue_deletions(VRXmodel *m, int numdel, const int *ind, int limit, const char *what,
                    std::vector<int> &pending) {
  if (numdel < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative count");
  if (numdel > 0 && !ind) return fail(m, VRX_ERROR_NULL_ARGUMENT, "Missing index array");
  for (int k = 0; k < numdel; ++k)
    if (ind[k] < 0 || ind[k] >= limit)
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string(what) + " index " + std::to_string(ind[k]) + " out of range");
  pending.insert(pending.end(), ind, ind + numdel);
  return 0;
}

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
    if (bad_coefficient(val[k])) return refuse_coefficient(m, val[k], what);
  }
  return 0;
}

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
    if (bad_coefficient(val[k])) return refuse_coefficient(m, val[k], what);
  }
  return 0;
}

void merge_terms(VRXmodel *m, std::vector<Term> &t) {
  if (t.size() <= 16) {  // short: compare pairwise, no per-column marks to touch
    std::size_t out = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
      std::size_t q = 0;
      while (q < out && t[q].idx != t[k].idx) ++q;
      if (q < out)
        t[q].val += t[k].val;
      else
        t[out++] = t[k];
    }
    std::size_t w = 0;
    for (std::size_t k = 0; k < out; ++k)
      if (t[k].val != 0.0) t[w++] = t[k];
    t.resize(w);
    return;
  }
  // mark[j] == stamp: column j already has a term, at slot[j]
  std::vector<int> &mark = m->scratch, &slot = m->slot;
  if (mark.size() < m->s.lb.size()) {
    mark.resize(m->s.lb.size() + 1024, 0);
    slot.resize(mark.size());
  }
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

}  // namespace vrx

// Deep copy of a model: store, queued changes and solution; caches and the
// environment are not shared (the caller sets env).
_VRXmodel::_VRXmodel(const _VRXmodel &o)
    : errormsg(), env(nullptr), s(o.s), p(o.p), n(o.n), sol(o.sol),
      changed(o.changed) {}

extern "C" VRX_API const char *VRXgetmerrormsg(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> const char * {
    if (!model) return vrx::kNullModelText;
    if (!vrx::model_registry().contains(model)) return vrx::kInvalidModelText;
    return model->errormsg.c_str();
  });
}
