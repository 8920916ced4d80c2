// Reading rows, columns and names back (committed state only).
#include <cstddef>
#include <string>

#include "store/model.hpp"

namespace vrx {
namespace {

int check_range(VRXmodel *m, int start, int len, int count, const char *what) {
  // Comparing len with count - start avoids the sum start + len, which could overflow. With count
  // 5, start 4 and len 2 fail as 2 > 1, while start 5 and len 0 pass as an empty range.
  if (start < 0 || len < 0 || start > count || len > count - start)
    return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                std::string("Range ") + std::to_string(start) + "+" +
                    std::to_string(len) + " out of range for " + what + " (" +
                    std::to_string(count) + " at the last update)");
  return 0;
}

}  // namespace

// Builds the column-wise copy of the rows by a counting sort and keeps it in m->csc. Later calls
// return it as it is while valid is set, so whatever changes the rows or the counts must clear
// that flag.
const ColumnIndex &column_index(VRXmodel *m) {
  ColumnIndex &c = m->csc;
  if (c.valid) return c;
  const int nv = m->n.vars, nr = m->n.rows;
  c.beg.assign(static_cast<std::size_t>(nv) + 1, 0);
  // Counts go one place up, so that the running sum turns them into starts. Rows with columns {0,
  // 2} and {2} over three variables give {0, 1, 0, 2}, then {0, 1, 1, 3}: column 1 is empty and
  // column 2 holds entries 1 and 2.
  for (int i = 0; i < nr; ++i)
    for (const Term &t : m->s.rows[i]) ++c.beg[t.idx + 1];
  for (int j = 0; j < nv; ++j) c.beg[j + 1] += c.beg[j];
  c.row.resize(c.beg[nv]);
  c.val.resize(c.beg[nv]);
  // The write positions are a separate copy, as beg must keep the starts. The last entry is the
  // total and belongs to no column.
  std::vector<std::size_t> next(c.beg.begin(), c.beg.end() - 1);
  // Taking the rows in ascending order leaves the entries of each column sorted by row.
  for (int i = 0; i < nr; ++i)
    for (const Term &t : m->s.rows[i]) {
      std::size_t k = next[t.idx]++;
      c.row[k] = i;
      c.val[k] = t.val;
    }
  // Set last, so a failed allocation above leaves the index marked unbuilt and the next call
  // starts again.
  c.valid = true;
  return c;
}

namespace {

// Rows start..start+len-1 in compressed form; arrays may be null (count only).
template <class Count>
int get_rows(VRXmodel *m, Count *numnzP, Count *beg, int *ind, double *val,
             int start, int len) {
  if (int rc = check_model(m)) return rc;
  if (!numnzP) return fail(m, VRX_ERROR_NULL_ARGUMENT, "No place for the count");
  if (int rc = check_range(m, start, len, m->n.rows, "constraints")) return rc;
  // Count is int or size_t. The int caller must make sure beforehand that the total fits, since
  // nothing here checks for overflow.
  Count nz = 0;
  for (int r = start; r < start + len; ++r) {
    const RowStore::View row = m->s.rows[r];
    // Starts are relative to the range, so the first is 0. There are len of them with no closing
    // entry; the last row ends at *numnzP.
    if (beg) beg[r - start] = nz;
    for (const Term &t : row) {
      if (ind) ind[nz] = t.idx;
      if (val) val[nz] = t.val;
      ++nz;
    }
  }
  *numnzP = nz;
  return 0;
}

int by_name(VRXmodel *m, const char *name, int *indexP, bool vars) {
  if (int rc = check_model(m)) return rc;
  if (!name || !indexP) return fail(m, VRX_ERROR_NULL_ARGUMENT, "Null name or result pointer");
  auto &cache = vars ? m->varbyname : m->rowbyname;
  // The map is built at the first lookup and reused, with separate ones for variables and rows. If
  // no names are stored, it stays empty without a scan.
  if (!cache) {
    cache = std::make_unique<std::unordered_map<std::string, int>>();
    const NameColumn &names = vars ? m->s.varnames : m->s.rownames;
    const int n = vars ? m->n.vars : m->n.rows;
    if (names.any())
      for (int i = 0; i < n; ++i)
        if (!names.get(i).empty()) cache->emplace(names.get(i), i);  // first wins
  }
  // An unknown name is not an error: the call returns 0 with index -1, which the caller has to
  // test.
  auto it = cache->find(name);
  *indexP = it == cache->end() ? -1 : it->second;
  return 0;
}

}  // namespace
}  // namespace vrx

using namespace vrx;

extern "C" {

VRX_API int VRXXgetconstrs(VRXmodel *model, size_t *numnzP, size_t *cbeg,
                           int *cind, double *cval, int start, int len) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_rows(model, numnzP, cbeg, cind, cval, start, len);
  });
}

VRX_API int VRXgetconstrs(VRXmodel *model, int *numnzP, int *cbeg, int *cind,
                          double *cval, int start, int len) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      std::size_t total = 0;
      // The range is tested before the sum reads any row. A bad range leaves the total at 0 and
      // get_rows then reports the error.
      if (start >= 0 && len >= 0 && start <= model->n.rows && len <= model->n.rows - start)
        for (int r = start; r < start + len; ++r) total += model->s.rows[r].size();
      // The bound is the largest int, as both the count and the starts are returned as int.
      if (total > 2147483647u)
        return fail(model, VRX_ERROR_EXCEED_2B_NONZEROS,
                    "More than 2 billion nonzeros: use VRXXgetconstrs");
      return get_rows(model, numnzP, cbeg, cind, cval, start, len);
    });
  });
}

VRX_API int VRXXgetvars(VRXmodel *model, size_t *numnzP, size_t *vbeg,
                        int *vind, double *vval, int start, int len) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!numnzP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the count");
      if (int rc = check_range(model, start, len, model->n.vars, "variables")) return rc;
      const ColumnIndex &c = column_index(model);
      // Positions are shifted by the first column's start. With starts {0, 1, 1, 3}, asking for
      // column 2 alone gives first 1, vbeg[0] 0 and a count of 2. An empty range at the end also
      // works, because beg has one entry more than there are variables.
      const std::size_t first = c.beg[start];
      for (int j = start; j < start + len; ++j) {
        if (vbeg) vbeg[j - start] = c.beg[j] - first;
        for (std::size_t k = c.beg[j]; k < c.beg[j + 1]; ++k) {
          if (vind) vind[k - first] = c.row[k];
          if (vval) vval[k - first] = c.val[k];
        }
      }
      *numnzP = c.beg[start + len] - first;
      return 0;
    });
  });
}

VRX_API int VRXgetvarbyname(VRXmodel *model, const char *name, int *indexP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&] { return by_name(model, name, indexP, true); });
  });
}

VRX_API int VRXgetconstrbyname(VRXmodel *model, const char *name, int *indexP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    // The false picks the row names and their own map, so a variable and a constraint may share a
    // name.
    return guarded(model, [&] { return by_name(model, name, indexP, false); });
  });
}

}  // extern "C"
