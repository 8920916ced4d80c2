// Rows made orthonormal one at a time by Gram-Schmidt run twice (the second
// pass takes back what rounding left of the first): a row whose part
// outside the rows before it is at most `dependent` of its size depends on
// them and adds nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vrx {

class OrthonormalRows {
 public:
  explicit OrthonormalRows(double dependent) : dependent_(dependent) {}

  // v less its parts along the rows; seen(b, dot) hears each part taken
  // off along row b, twice over
  template <class Seen>
  void take_off(std::vector<double> &v, Seen &&seen) const {
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t b = 0; b < rows_.size(); ++b) {
        double dot = 0.0;
        for (std::size_t k = 0; k < v.size(); ++k) dot += rows_[b][k] * v[k];
        for (std::size_t k = 0; k < v.size(); ++k) v[k] -= dot * rows_[b][k];
        seen(b, dot);
      }
  }
  void take_off(std::vector<double> &v) const {
    take_off(v, [](std::size_t, double) {});
  }

  // v, taken off the rows, added as a row of its own; the size of what was
  // left of it (0 where it depends on the rows and is not added)
  template <class Seen>
  double add(std::vector<double> v, Seen &&seen) {
    const double size = norm(v);
    if (!(size > 0.0)) return 0.0;
    take_off(v, seen);
    const double left = norm(v);
    if (!(left > dependent_ * size)) return 0.0;
    for (double &e : v) e /= left;
    rows_.push_back(std::move(v));
    return left;
  }
  double add(std::vector<double> v) {
    return add(std::move(v), [](std::size_t, double) {});
  }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const std::vector<double> &operator[](std::size_t b) const { return rows_[b]; }

 private:
  static double norm(const std::vector<double> &v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
  }

  double dependent_;
  std::vector<std::vector<double>> rows_;
};

}  // namespace vrx
