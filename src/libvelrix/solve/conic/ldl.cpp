// The up-looking sparse LDL' factorization (ldl.hpp).
#include "solve/conic/ldl.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrx::conic {

void elimination_tree(const Csc &upper, std::vector<int> &parent, std::vector<int> &count) {
  const int n = upper.cols;
  parent.assign(n, -1);
  count.assign(n, 0);
  std::vector<int> flag(n, -1);
  // row k of L holds the columns met walking up the tree from each entry of
  // column k of the upper triangle
  for (int k = 0; k < n; ++k) {
    flag[k] = k;
    for (std::int64_t p = upper.start[k]; p < upper.start[k + 1]; ++p) {
      int i = upper.index[p];
      if (i > k) throw std::invalid_argument("an entry below the diagonal");
      for (; flag[i] != k; i = parent[i]) {
        if (parent[i] == -1) parent[i] = k;
        ++count[i];
        flag[i] = k;
      }
    }
  }
}

std::vector<int> postorder(const std::vector<int> &parent) {
  const int n = int(parent.size());
  std::vector<int> head(n, -1), next(n, -1), post, stack;
  post.reserve(n);
  // children in ascending order: pushed in descending order onto the lists
  for (int j = n - 1; j >= 0; --j)
    if (parent[j] != -1) next[j] = head[parent[j]], head[parent[j]] = j;
  for (int root = 0; root < n; ++root) {
    if (parent[root] != -1) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int j = stack.back();
      const int child = head[j];
      if (child == -1) {
        stack.pop_back();
        post.push_back(j);
      } else {
        head[j] = next[child];
        stack.push_back(child);
      }
    }
  }
  return post;
}

void Ldl::analyse(const Csc &upper) {
  n_ = upper.cols;
  elimination_tree(upper, parent_, count_);
  flag_.assign(n_, -1);
  lp_.assign(n_ + 1, 0);
  for (int k = 0; k < n_; ++k) lp_[k + 1] = lp_[k] + count_[k];
  li_.assign(lp_[n_], 0);
  lx_.assign(lp_[n_], 0.0);
  d_.assign(n_, 0.0);
  pattern_.assign(n_, 0);
  filled_.assign(n_, 0);
  y_.assign(n_, 0.0);
}

Ldl::Outcome Ldl::factor(const Csc &upper, const std::vector<signed char> &sign, const std::vector<double> &scale,
                         double eps, double delta, const std::function<bool()> &poll) {
  regularised_ = 0;
  std::int64_t work = 0;
  constexpr std::int64_t kPollWork = std::int64_t(1) << 20;
  std::int64_t next_poll = kPollWork;
  std::fill(flag_.begin(), flag_.end(), -1);
  for (int k = 0; k < n_; ++k) {
    // the pattern of row k, topologically ordered, and its values in y
    int top = n_;
    flag_[k] = k;
    filled_[k] = 0;
    y_[k] = 0.0;
    for (std::int64_t p = upper.start[k]; p < upper.start[k + 1]; ++p) {
      int i = upper.index[p];
      y_[i] += upper.value[p];
      int len = 0;
      for (; flag_[i] != k; i = parent_[i]) {
        pattern_[len++] = i;
        flag_[i] = k;
      }
      while (len > 0) pattern_[--top] = pattern_[--len];
    }
    double dk = y_[k];
    y_[k] = 0.0;
    for (; top < n_; ++top) {
      const int i = pattern_[top];
      const double yi = y_[i];
      y_[i] = 0.0;
      const std::int64_t p0 = lp_[i], p1 = lp_[i] + filled_[i];
      for (std::int64_t p = p0; p < p1; ++p) y_[li_[p]] -= lx_[p] * yi;
      const double lki = yi / d_[i];
      dk -= lki * yi;
      li_[p1] = k;
      lx_[p1] = lki;
      ++filled_[i];
      work += p1 - p0 + 1;
    }
    if (!std::isfinite(dk)) return Outcome::kFailed;
    if (sign[k] * dk <= eps * scale[k]) {
      dk = sign[k] * delta * scale[k];
      ++regularised_;
    }
    d_[k] = dk;
    if (work >= next_poll) {
      next_poll = work + kPollWork;
      if (poll && poll()) return Outcome::kStopped;
    }
  }
  return Outcome::kOk;
}

void Ldl::solve(double *x) const {
  for (int j = 0; j < n_; ++j) {
    const double xj = x[j];
    if (xj != 0.0)
      for (std::int64_t p = lp_[j]; p < lp_[j + 1]; ++p) x[li_[p]] -= lx_[p] * xj;
  }
  for (int j = 0; j < n_; ++j) x[j] /= d_[j];
  for (int j = n_ - 1; j >= 0; --j) {
    double xj = x[j];
    for (std::int64_t p = lp_[j]; p < lp_[j + 1]; ++p) xj -= lx_[p] * x[li_[p]];
    x[j] = xj;
  }
}

}  // namespace vrx::conic
