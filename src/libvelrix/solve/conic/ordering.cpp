// Approximate minimum degree on the quotient graph (ordering.hpp).
//
// Each node is a principal variable, a variable merged into another
// (a member of its supervariable, or eliminated with an element), an
// element (an eliminated variable whose clique is still needed), an element
// absorbed into a newer one, or a dense variable set aside.  A principal
// variable i keeps the variables it still touches directly (A_i) and its
// elements (E_i); an element e keeps its variables (L_e) and their weight.
#include "solve/conic/ordering.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vrx::conic {
namespace {

enum State : signed char { kVar, kMerged, kElement, kGone, kDense };

class QuotientGraph {
 public:
  QuotientGraph(int n, const std::vector<std::int64_t> &start, const std::vector<int> &index);
  std::vector<int> run();

 private:
  void insert(int i);
  void remove(int i);
  int pick();
  void eliminate(int p);
  std::vector<int> gather(int p);
  void clean(int p, std::vector<int> &L, std::int64_t &weight);
  void merge_alike(std::vector<int> &L);
  bool alike(int i, int j);
  void append_chain(int to, int from);

  int n_;
  std::int64_t remaining_ = 0;
  std::vector<std::vector<int>> adjv_, adje_, elem_;
  std::vector<std::int64_t> nv_, deg_, elemw_, wval_, ext_;
  std::vector<std::uint64_t> hash_;
  std::vector<signed char> state_;
  std::vector<int> head_, next_, prev_;
  std::int64_t mindeg_ = 0;
  std::vector<int> chain_next_, chain_last_;
  std::vector<std::int64_t> mark_, wstamp_;
  std::int64_t stamp_ = 0;
  std::vector<int> pivots_;
};

QuotientGraph::QuotientGraph(int n, const std::vector<std::int64_t> &start, const std::vector<int> &index)
    : n_(n), adjv_(n), adje_(n), elem_(n), nv_(n, 1), deg_(n, 0), elemw_(n, 0), wval_(n, 0), ext_(n, 0),
      hash_(n, 0), state_(n, kVar), head_(n + 1, -1), next_(n, -1), prev_(n, -1), chain_next_(n, -1),
      chain_last_(n), mark_(n, 0), wstamp_(n, 0) {
  std::vector<int> count(n, 0);
  for (int j = 0; j < n; ++j)
    for (std::int64_t p = start[j]; p < start[j + 1]; ++p)
      if (index[p] != j) ++count[j], ++count[index[p]];
  for (int i = 0; i < n; ++i) adjv_[i].reserve(count[i]);
  for (int j = 0; j < n; ++j)
    for (std::int64_t p = start[j]; p < start[j + 1]; ++p) {
      const int i = index[p];
      if (i == j) continue;
      adjv_[i].push_back(j);
      adjv_[j].push_back(i);
    }
  // each neighbour once (both triangles may be given)
  for (int i = 0; i < n; ++i) {
    ++stamp_;
    mark_[i] = stamp_;
    std::size_t k = 0;
    for (int j : adjv_[i])
      if (mark_[j] != stamp_) mark_[j] = stamp_, adjv_[i][k++] = j;
    adjv_[i].resize(k);
    chain_last_[i] = i;
  }
  const std::int64_t dense = std::max<std::int64_t>(16, std::int64_t(10.0 * std::sqrt(double(n))));
  for (int i = 0; i < n; ++i)
    if (std::int64_t(adjv_[i].size()) > dense) state_[i] = kDense;
  for (int i = 0; i < n; ++i) {
    if (state_[i] != kVar) continue;
    std::size_t k = 0;
    for (int j : adjv_[i])
      if (state_[j] == kVar) adjv_[i][k++] = j;
    adjv_[i].resize(k);
    deg_[i] = std::int64_t(k);
    ++remaining_;
    insert(i);
  }
}

void QuotientGraph::insert(int i) {
  const std::int64_t d = std::min<std::int64_t>(deg_[i], n_);
  next_[i] = head_[d];
  prev_[i] = -1;
  if (head_[d] != -1) prev_[head_[d]] = i;
  head_[d] = i;
  mindeg_ = std::min(mindeg_, d);
}

void QuotientGraph::remove(int i) {
  const std::int64_t d = std::min<std::int64_t>(deg_[i], n_);
  if (prev_[i] != -1) next_[prev_[i]] = next_[i];
  else head_[d] = next_[i];
  if (next_[i] != -1) prev_[next_[i]] = prev_[i];
}

int QuotientGraph::pick() {
  while (head_[mindeg_] == -1) ++mindeg_;
  return head_[mindeg_];
}

void QuotientGraph::append_chain(int to, int from) {
  chain_next_[chain_last_[to]] = from;
  chain_last_[to] = chain_last_[from];
}

std::vector<int> QuotientGraph::run() {
  while (remaining_ > 0) {
    const int p = pick();
    remove(p);
    eliminate(p);
  }
  std::vector<int> perm;
  perm.reserve(n_);
  for (int p : pivots_)
    for (int i = p; i != -1; i = chain_next_[i]) perm.push_back(i);
  for (int i = 0; i < n_; ++i)
    if (state_[i] == kDense) perm.push_back(i);
  return perm;
}

// The new element's variables: p's own and those of its elements, which
// it absorbs.
std::vector<int> QuotientGraph::gather(int p) {
  std::vector<int> L;
  ++stamp_;
  mark_[p] = stamp_;
  for (int j : adjv_[p])
    if (state_[j] == kVar && mark_[j] != stamp_) mark_[j] = stamp_, L.push_back(j);
  for (int e : adje_[p]) {
    if (state_[e] != kElement) continue;
    for (int j : elem_[e])
      if (state_[j] == kVar && mark_[j] != stamp_) mark_[j] = stamp_, L.push_back(j);
    state_[e] = kGone;
    std::vector<int>().swap(elem_[e]);
  }
  std::vector<int>().swap(adjv_[p]);
  std::vector<int>().swap(adje_[p]);
  return L;
}

// For each i of L: its element and variable lists without what p covers,
// elements inside L absorbed, the external degree outside L (ext_) and a
// hash of the lists; variables with nothing outside L are eliminated with p.
void QuotientGraph::clean(int p, std::vector<int> &L, std::int64_t &weight) {
  // |L_e \ L| for each element e next to L
  const std::int64_t wst = ++stamp_;
  for (int i : L)
    for (int e : adje_[i]) {
      if (state_[e] != kElement) continue;
      if (wstamp_[e] != wst) wstamp_[e] = wst, wval_[e] = elemw_[e];
      wval_[e] -= nv_[i];
    }
  std::size_t kept = 0;
  for (int i : L) {
    std::int64_t ext = 0;
    std::uint64_t h = std::uint64_t(p);
    std::vector<int> &E = adje_[i];
    std::size_t k = 0;
    for (int e : E) {
      if (state_[e] != kElement) continue;
      if (wval_[e] <= 0) {  // inside the new element: absorbed
        state_[e] = kGone;
        std::vector<int>().swap(elem_[e]);
        continue;
      }
      E[k++] = e;
      ext += wval_[e];
      h += std::uint64_t(e);
    }
    E.resize(k);
    E.push_back(p);
    std::vector<int> &V = adjv_[i];
    k = 0;
    for (int j : V) {
      // mark_ still holds gather's stamp for the members of L; wst is newer
      // but no variable carries it
      if (state_[j] != kVar || mark_[j] == wst - 1) continue;
      V[k++] = j;
      ext += nv_[j];
      h += std::uint64_t(j);
    }
    V.resize(k);
    if (ext == 0) {  // mass elimination
      state_[i] = kMerged;
      weight -= nv_[i];
      remaining_ -= nv_[i];
      append_chain(p, i);
      std::vector<int>().swap(E);
      std::vector<int>().swap(V);
      continue;
    }
    ext_[i] = ext;
    hash_[i] = h;
    L[kept++] = i;
  }
  L.resize(kept);
}

bool QuotientGraph::alike(int i, int j) {
  if (adje_[i].size() != adje_[j].size() || adjv_[i].size() != adjv_[j].size()) return false;
  ++stamp_;
  for (int e : adje_[i]) mark_[e] = stamp_;
  for (int v : adjv_[i]) mark_[v] = stamp_;
  for (int e : adje_[j])
    if (mark_[e] != stamp_) return false;
  for (int v : adjv_[j])
    if (mark_[v] != stamp_) return false;
  return true;
}

// Supervariables: variables of L with the same lists merge.
void QuotientGraph::merge_alike(std::vector<int> &L) {
  std::sort(L.begin(), L.end(), [&](int a, int b) { return hash_[a] < hash_[b] || (hash_[a] == hash_[b] && a < b); });
  for (std::size_t a = 0; a < L.size();) {
    std::size_t b = a + 1;
    while (b < L.size() && hash_[L[b]] == hash_[L[a]]) ++b;
    for (std::size_t x = a; x < b; ++x) {
      const int i = L[x];
      if (state_[i] != kVar) continue;
      for (std::size_t y = x + 1; y < b; ++y) {
        const int j = L[y];
        if (state_[j] != kVar || !alike(i, j)) continue;
        nv_[i] += nv_[j];
        deg_[i] -= nv_[j];
        nv_[j] = 0;
        state_[j] = kMerged;
        append_chain(i, j);
        std::vector<int>().swap(adje_[j]);
        std::vector<int>().swap(adjv_[j]);
      }
    }
    a = b;
  }
  std::size_t k = 0;
  for (int i : L)
    if (state_[i] == kVar) L[k++] = i;
  L.resize(k);
}

void QuotientGraph::eliminate(int p) {
  state_[p] = kElement;
  remaining_ -= nv_[p];
  pivots_.push_back(p);
  std::vector<int> L = gather(p);
  std::int64_t weight = 0;
  for (int i : L) {
    remove(i);
    weight += nv_[i];
  }
  clean(p, L, weight);
  for (int i : L) {
    const std::int64_t outside = weight - nv_[i];
    std::int64_t d = std::min(deg_[i], ext_[i]) + outside;
    d = std::min(d, remaining_ - nv_[i]);
    deg_[i] = std::max<std::int64_t>(d, 0);
  }
  merge_alike(L);
  for (int i : L) {
    deg_[i] = std::max<std::int64_t>(deg_[i], 0);
    insert(i);
  }
  elemw_[p] = weight;
  elem_[p] = std::move(L);
}

}  // namespace

std::vector<int> amd_order(int n, const std::vector<std::int64_t> &start, const std::vector<int> &index) {
  if (n == 0) return {};
  QuotientGraph g(n, start, index);
  return g.run();
}

}  // namespace vrx::conic
