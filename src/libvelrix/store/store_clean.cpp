// In-place compaction of term lists (VRXclean2, VRXclean3) and the shared
// merge of quadratic triples.
#include <cstdint>
#include <unordered_map>

#include "store/model.hpp"

namespace vrx {

// Merges triples naming one product ((i,j) and (j,i) alike) into the first
// occurrence, summing coefficients, and drops those that sum to zero.
void merge_qterms(std::vector<QTerm> &t) {
  std::unordered_map<std::uint64_t, std::size_t> first;
  first.reserve(t.size() * 2);
  std::size_t out = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::uint32_t a = static_cast<std::uint32_t>(std::min(t[k].row, t[k].col));
    const std::uint32_t b = static_cast<std::uint32_t>(std::max(t[k].row, t[k].col));
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
    auto [it, fresh] = first.emplace(key, out);
    if (fresh) {
      t[out++] = t[k];
    } else {
      t[it->second].val += t[k].val;
    }
  }
  t.resize(out);
  std::size_t w = 0;
  for (const QTerm &q : t)
    if (q.val != 0.0) t[w++] = q;
  t.resize(w);
}

}  // namespace vrx

extern "C" {

namespace {
int clean2(int *lenP, int *ind, double *val);
int clean3(int *lenP, int *ind0, int *ind1, double *val);
}  // namespace

VRX_API int VRXclean2(int *lenP, int *ind, double *val) {
  return vrx::guard([&]() -> int {
    try {
      return clean2(lenP, ind, val);
    } catch (const std::bad_alloc &) {
      return VRX_ERROR_OUT_OF_MEMORY;
    }
  });
}

VRX_API int VRXclean3(int *lenP, int *ind0, int *ind1, double *val) {
  return vrx::guard([&]() -> int {
    try {
      return clean3(lenP, ind0, ind1, val);
    } catch (const std::bad_alloc &) {
      return VRX_ERROR_OUT_OF_MEMORY;
    }
  });
}

}  // extern "C"

namespace {

int clean2(int *lenP, int *ind, double *val) {
  if (!lenP) return VRX_ERROR_NULL_ARGUMENT;
  const int n = *lenP;
  if (n < 0) return VRX_ERROR_INVALID_ARGUMENT;
  if (n == 0) return 0;
  if (!ind || !val) return VRX_ERROR_NULL_ARGUMENT;
  std::unordered_map<int, int> first;
  first.reserve(static_cast<std::size_t>(n) * 2);
  int out = 0;
  for (int k = 0; k < n; ++k) {
    auto [it, fresh] = first.emplace(ind[k], out);
    if (fresh) {
      ind[out] = ind[k];
      val[out++] = val[k];
    } else {
      val[it->second] += val[k];
    }
  }
  int w = 0;
  for (int k = 0; k < out; ++k)
    if (val[k] != 0.0) ind[w] = ind[k], val[w++] = val[k];
  *lenP = w;
  return 0;
}

int clean3(int *lenP, int *ind0, int *ind1, double *val) {
  if (!lenP) return VRX_ERROR_NULL_ARGUMENT;
  const int n = *lenP;
  if (n < 0) return VRX_ERROR_INVALID_ARGUMENT;
  if (n == 0) return 0;
  if (!ind0 || !ind1 || !val) return VRX_ERROR_NULL_ARGUMENT;
  std::vector<vrx::QTerm> t(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) t[k] = vrx::QTerm{ind0[k], ind1[k], val[k]};
  vrx::merge_qterms(t);
  for (std::size_t k = 0; k < t.size(); ++k)
    ind0[k] = t[k].row, ind1[k] = t[k].col, val[k] = t[k].val;
  *lenP = static_cast<int>(t.size());
  return 0;
}

}  // namespace
