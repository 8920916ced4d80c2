// Linearization: every product with a binary factor becomes a new column
// w = b * y with the four rows that make it exact for y in [l, u]:
//   w <= u b,  w >= l b,  w <= y - l (1 - b),  w >= y - u (1 - b);
// b * b is b itself.  Products without a binary factor, or whose other
// factor has an infinite bound, are refused.
#include <algorithm>
#include <map>

#include "files/formats.hpp"

#include "derived/derive.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::derived {

namespace {
constexpr double kInf = files::kFileInf;

bool binary(const ModelData &d, int j) {
  return d.vtype[j] == 'B' || ((d.vtype[j] == 'I') && d.lb[j] >= 0.0 && d.ub[j] <= 1.0);
}
}  // namespace

int linearize(ModelData &d, std::string &err) {
  std::map<std::pair<int, int>, int> made;
  auto product = [&](int a, int b, int &col) -> int {
    if (a > b) std::swap(a, b);
    if (a == b && binary(d, a)) {
      col = a;
      return 0;
    }
    int bin = binary(d, a) ? a : binary(d, b) ? b : -1;
    if (bin < 0) {
      err = "A product of two variables without a binary factor cannot be linearized";
      return VRX_ERROR_NOT_SUPPORTED;
    }
    const int y = bin == a ? b : a;
    const double l = d.lb[y], u = d.ub[y];
    if (l <= -kInf || u >= kInf) {
      err = "A product of a binary with a variable without finite bounds cannot be linearized";
      return VRX_ERROR_NOT_SUPPORTED;
    }
    auto it = made.find({a, b});
    if (it != made.end()) {
      col = it->second;
      return 0;
    }
    col = d.ncols();
    d.add_col(0.0, std::min(0.0, l), std::max(0.0, u), 'C', "");
    made[{a, b}] = col;
    auto row = [&](std::vector<files::LinTerm> t, char s, double rhs) {
      files::DRow r;
      r.terms = std::move(t);
      r.sense = s;
      r.rhs = rhs;
      d.rows.push_back(std::move(r));
    };
    row({{col, 1.0}, {bin, -u}}, '<', 0.0);
    row({{col, 1.0}, {bin, -l}}, '>', 0.0);
    row({{col, 1.0}, {y, -1.0}, {bin, -l}}, '<', -l);
    row({{col, 1.0}, {y, -1.0}, {bin, -u}}, '>', -u);
    return 0;
  };
  const std::vector<files::QuadTerm> q = std::move(d.qobj);
  d.qobj.clear();
  for (const files::QuadTerm &t : q) {
    int c;
    if (int rc = product(t.row, t.col, c)) return rc;
    d.obj[c] += t.val;
  }
  std::vector<files::DQRow> keep;
  for (files::DQRow &r : d.qrows) {
    for (const files::QuadTerm &t : r.quad) {
      int c;
      if (int rc = product(t.row, t.col, c)) return rc;
      r.lin.push_back({c, t.val});
    }
    std::vector<int> slot;
    files::merge_lin(r.lin, slot);
    files::DRow lin;
    lin.terms = std::move(r.lin);
    lin.sense = r.sense;
    lin.rhs = r.rhs;
    lin.name = std::move(r.name);
    d.rows.push_back(std::move(lin));
  }
  d.qrows.clear();
  return 0;
}

}  // namespace vrx::derived
