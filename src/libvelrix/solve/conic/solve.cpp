// solve() (conic.hpp): the data's checks, then the iterations (ipm.hpp).
#include <stdexcept>
#include <string>

#include "solve/conic/conic.hpp"
#include "solve/conic/ipm.hpp"

namespace vrx::conic {
namespace {

// Throws at the first broken rule, with name opening the message; cols must not be negative, which
// solve() tests beforehand.
void check_csc(const Csc &M, int rows, int cols, bool upper, const char *name) {
  const std::string what(name);
  if (M.rows != rows || M.cols != cols) throw std::invalid_argument(what + " has the wrong shape");
  // The size test comes first, so start[0] here and start.back() below exist.
  if (M.start.size() != std::size_t(cols) + 1 || M.start[0] != 0)
    throw std::invalid_argument(what + "'s column starts are malformed");
  const std::int64_t nz = M.start.back();
  if (nz < 0 || M.index.size() != std::size_t(nz) || M.value.size() != std::size_t(nz))
    throw std::invalid_argument(what + "'s entries do not match its column starts");
  for (int j = 0; j < cols; ++j) {
    if (M.start[j + 1] < M.start[j]) throw std::invalid_argument(what + "'s column starts decrease");
    for (std::int64_t p = M.start[j]; p < M.start[j + 1]; ++p) {
      const int i = M.index[p];
      if (i < 0 || i >= rows) throw std::invalid_argument(what + " has a row index out of range");
      // Equal neighbours fail too, so a column cannot hold a row twice: rows 0, 2, 2 throw at the
      // second 2.
      if (p > M.start[j] && M.index[p - 1] >= i)
        throw std::invalid_argument(what + "'s row indices are not ascending");
      if (upper && i > j) throw std::invalid_argument(what + " has an entry below its diagonal");
    }
  }
}

}  // namespace

void solve(const Problem &p, const Settings &s, Result &r) {
  // Must precede the casts to size_t, which would turn a negative size into a huge one.
  if (p.n < 0 || p.m < 0) throw std::invalid_argument("negative sizes");
  if (p.q.size() != std::size_t(p.n) || p.b.size() != std::size_t(p.m))
    throw std::invalid_argument("q or b has the wrong length");
  check_csc(p.A, p.m, p.n, false, "A");
  // A P without columns stands for a linear objective and skips the shape test.
  if (p.P.cols != 0) check_csc(p.P, p.n, p.n, true, "P");
  // Wider than int, so many large cones cannot overflow the sum.
  long long rows = 0;
  for (const Cone &c : p.cones) {
    // Only a second-order cone needs a row; the other kinds may be empty.
    if (c.dim < 0 || (c.kind == ConeKind::kSecondOrder && c.dim < 1))
      throw std::invalid_argument("a cone's dimension is out of range");
    rows += c.dim;
  }
  if (rows != p.m) throw std::invalid_argument("the cones' dimensions do not add up to the rows");
  // Cleared only after the checks, so rejected input leaves the caller's r as it was.
  r = Result{};
  Ipm ipm(p, s, r);
  ipm.run();
}

}  // namespace vrx::conic
