// Nesterov-Todd scaling and the Jordan algebra of the zero cone, the
// non-negative orthant and second-order cones (cones.hpp).
#include "solve/conic/cones.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vrx::conic {
namespace {

// Keeps the scaling W and the scaled point lambda for a product of cones laid end to end in one
// vector, and applies them block by block. The constructor fixes each block's offset and starts
// from the identity; scale() then refreshes W and lambda from an interior pair s, z, and apply_w,
// apply_winv, lambda_div and take_stretched use whatever scaling was set last. The remaining
// methods read just their arguments and the block layout. Second-order blocks are handled through
// dot products, with no matrix formed.
constexpr double kInf = std::numeric_limits<double>::infinity();

double tail_dot(const double *x, const double *y, int d) {
  double t = 0.0;
  for (int i = 1; i < d; ++i) t += x[i] * y[i];
  return t;
}

// x0^2 - ||x1||^2, written as a product so it keeps its digits near the
// boundary.
double jnorm2(const double *x, int d) {
  // For (13, 3, 4) the tail norm is 5 and the result 8 * 18 = 144. A negative result means outside
  // the cone, but a positive one does not prove inside: the negated vector gives the same value.
  const double t = std::sqrt(tail_dot(x, x, d));
  return (x[0] - t) * (x[0] + t);
}

// The smallest positive root of A a^2 + B a + C (C > 0), capped.
double first_root(double A, double B, double C, double cap) {
  if (A == 0.0) return B < 0.0 ? std::min(cap, -C / B) : cap;
  const double disc = B * B - 4.0 * A * C;
  if (disc < 0.0) return cap;
  // Giving the root B's sign makes the two terms add rather than cancel; the other root then
  // follows from C / t. With A = 1, B = -5, C = 4, t is 4, the roots are 4 and 1, and 1 is
  // returned if the cap allows.
  const double t = -0.5 * (B + std::copysign(std::sqrt(disc), B));
  double best = cap;
  const double r1 = t / A;
  if (r1 > 0.0) best = std::min(best, r1);
  if (t != 0.0) {
    const double r2 = C / t;
    if (r2 > 0.0) best = std::min(best, r2);
  }
  return best;
}

}  // namespace

Cones::Cones(const std::vector<Cone> &cones) {
  for (const Cone &c : cones) {
    if (c.dim < 0 || (c.kind == ConeKind::kSecondOrder && c.dim < 1))
      throw std::invalid_argument("a cone has no rows");
    const bool expand = c.kind == ConeKind::kSecondOrder && c.dim > kDenseSocMax;
    blocks_.push_back({c.kind, m_, c.dim, expand});
    m_ += c.dim;
    // A second-order cone counts once whatever its size, and a zero cone not at all: dimensions 2
    // (zero), 3 (non-negative) and 4 (second-order) give m_ = 9 and degree_ = 4.
    if (c.kind == ConeKind::kNonneg) degree_ += c.dim;
    if (c.kind == ConeKind::kSecondOrder) degree_ += 1;
    if (expand) ++expanded_;
  }
  w_.assign(m_, 1.0);
  lambda_.assign(m_, 0.0);
  u_.assign(m_, 0.0);
  v_.assign(m_, 0.0);
  eta_.assign(blocks_.size(), 1.0);
  d0_.assign(blocks_.size(), 1.0);
  scale_identity();
}

// The scaling that s = z = identity would give: W is the identity, and lambda is 1 throughout an
// orthant but (1, 0, ...) in a second-order cone.
void Cones::scale_identity() {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ConeBlock &c = blocks_[b];
    eta_[b] = 1.0;
    for (int i = 0; i < c.dim; ++i) {
      w_[c.start + i] = (c.kind == ConeKind::kSecondOrder && i > 0) ? 0.0 : 1.0;
      lambda_[c.start + i] = (c.kind == ConeKind::kSecondOrder && i > 0) ? 0.0 : 1.0;
    }
    if (c.expanded) expand_soc(int(b));
  }
}

bool Cones::scale(const double *s, const double *z) {
  // Tested before anything is written, so a false return leaves the previous scaling whole, and
  // the roots and divisions below get positive numbers.
  if (!interior(s) || !interior(z)) return false;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ConeBlock &c = blocks_[b];
    const int r = c.start;
    if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + c.dim; ++i) {
        // W z and W^-1 s must both equal lambda: s = 8, z = 2 give w = 2 and lambda = 4, which is
        // 2 * 2 and 8 / 2.
        w_[i] = std::sqrt(s[i] / z[i]);
        lambda_[i] = std::sqrt(s[i] * z[i]);
      }
    } else if (c.kind == ConeKind::kSecondOrder) {
      scale_soc(int(b), s, z);
    }
  }
  return true;
}

bool Cones::interior(const double *v) const {
  for (const ConeBlock &c : blocks_) {
    const int r = c.start;
    if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + c.dim; ++i)
        if (!(v[i] > 0.0)) return false;
    } else if (c.kind == ConeKind::kSecondOrder) {
      // The head is tested too, since (-2, 1) has the positive value 3 but lies outside the cone.
      // The negated comparisons also turn away NaN.
      if (!(v[r] > 0.0) || !(jnorm2(v + r, c.dim) > 0.0)) return false;
    }
  }
  return true;
}

void Cones::scale_soc(int b, const double *s, const double *z) {
  const ConeBlock &c = blocks_[b];
  const int r = c.start, d = c.dim;
  const double sn = std::sqrt(jnorm2(s + r, d)), zn = std::sqrt(jnorm2(z + r, d));
  double sz = 0.0;
  for (int i = 0; i < d; ++i) sz += s[r + i] * z[r + i];
  // For interior points sz is at least sn * zn, so gamma is at least 1 and the divisions by it are
  // harmless.
  const double gamma = std::sqrt(0.5 * (1.0 + sz / (sn * zn)));
  double *wb = w_.data() + r;
  wb[0] = (s[r] / sn + z[r] / zn) / (2.0 * gamma);
  double qq = 0.0;
  for (int i = 1; i < d; ++i) {
    wb[i] = (s[r + i] / sn - z[r + i] / zn) / (2.0 * gamma);
    qq += wb[i] * wb[i];
  }
  wb[0] = std::sqrt(1.0 + qq);  // the same number, free of rounding in the sum
  eta_[b] = std::sqrt(sn / zn);
  // lambda = W z
  const double eta = eta_[b], a = wb[0];
  // W is eta times [a q'; q I + q q' / (1 + a)], so one dot product with the tail q is enough to
  // apply it.
  const double qz = tail_dot(wb, z + r, d);
  lambda_[r] = eta * (a * z[r] + qz);
  const double f = z[r] + qz / (1.0 + a);
  for (int i = 1; i < d; ++i) lambda_[r + i] = eta * (z[r + i] + f * wb[i]);
  if (c.expanded) expand_soc(b);
}

// W'W / eta^2 = 2 wbar wbar' - J = D + u u' - v v' with D = diag(d0, 1, ...),
// u = (u0, mu qhat), v = (0, nu qhat), qhat = q / ||q||: the tail asks
// mu^2 - nu^2 = 2 ||q||^2, the first row u0 mu = 2 a ||q|| and
// d0 = 2 a^2 - 1 - u0^2.  nu^2 = c with c between 2 beta / (1 + 2 beta)
// and 1 (beta = ||q||^2) keeps d0 > 0 and v'D^-1 v < 1.
void Cones::expand_soc(int b) {
  const ConeBlock &c = blocks_[b];
  const int r = c.start, d = c.dim;
  const double *wb = w_.data() + r;
  double qn = std::sqrt(tail_dot(wb, wb, d));
  const double beta = qn * qn;
  const double cc = 0.5 * (1.0 + 2.0 * beta / (1.0 + 2.0 * beta));
  const double mu = std::sqrt(2.0 * beta + cc), nu = std::sqrt(cc);
  // This is 2 a^2 - 1 - u0^2 with the large terms cancelled beforehand, as subtracting them here
  // would lose digits when beta is large. For beta = 1, cc = 5/6 and d0 = 3/17.
  d0_[b] = (cc + 2.0 * beta * (cc - 1.0)) / (2.0 * beta + cc);
  u_[r] = 2.0 * wb[0] * qn / mu;
  v_[r] = 0.0;
  for (int i = 1; i < d; ++i) {
    // With a zero tail any unit direction serves: mu and nu are then equal, so u u' and v v'
    // cancel and the identity is left.
    const double qh = qn > 0.0 ? wb[i] / qn : (i == 1 ? 1.0 : 0.0);
    u_[r + i] = mu * qh;
    v_[r + i] = nu * qh;
  }
}

void Cones::apply_w(const double *in, double *out) const {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ConeBlock &c = blocks_[b];
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kZero) {
      for (int i = r; i < r + d; ++i) out[i] = 0.0;
    } else if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) out[i] = w_[i] * in[i];
    } else {
      const double *wb = w_.data() + r;
      // The head and the dot product are taken before any output is written, and out[r] is written
      // last, so in and out may be the same array.
      const double eta = eta_[b], a = wb[0], y0 = in[r];
      const double qy = tail_dot(wb, in + r, d);
      const double f = y0 + qy / (1.0 + a);
      for (int i = 1; i < d; ++i) out[r + i] = eta * (in[r + i] + f * wb[i]);
      out[r] = eta * (a * y0 + qy);
    }
  }
}

void Cones::apply_winv(const double *in, double *out) const {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ConeBlock &c = blocks_[b];
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kZero) {
      for (int i = r; i < r + d; ++i) out[i] = 0.0;
    } else if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) out[i] = in[i] / w_[i];
    } else {
      // W^-1 = J S J / eta
      const double *wb = w_.data() + r;
      const double eta = eta_[b], a = wb[0], y0 = in[r];
      const double qy = tail_dot(wb, in + r, d);
      // The two J factors flip the head's sign on the way in and again on the way out, hence -y0
      // here and the minus before qy below.
      const double f = -y0 + qy / (1.0 + a);
      for (int i = 1; i < d; ++i) out[r + i] = (in[r + i] + f * wb[i]) / eta;
      out[r] = (a * y0 - qy) / eta;
    }
  }
}

// The Jordan product, (x'y, x0 y1 + y0 x1) on a second-order cone: (2, 1) with (3, 1) gives (7,
// 5).
void Cones::circ(const double *x, const double *y, double *out) const {
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kZero) {
      for (int i = r; i < r + d; ++i) out[i] = 0.0;
    } else if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) out[i] = x[i] * y[i];
    } else {
      const double x0 = x[r], y0 = y[r];
      double dot = x0 * y0 + tail_dot(x + r, y + r, d);
      for (int i = 1; i < d; ++i) out[r + i] = x0 * y[r + i] + y0 * x[r + i];
      out[r] = dot;
    }
  }
}

// Solves circ(lambda, out) = dd, so lambda must be interior. On a second-order cone the head comes
// first and the tail follows from it: lambda = (2, 1) and dd = (7, 5) give rho = 3, head (14 - 5)
// / 3 = 3 and tail (5 - 3) / 2 = 1.
void Cones::lambda_div(const double *dd, double *out) const {
  const double *l = lambda_.data();
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kZero) {
      for (int i = r; i < r + d; ++i) out[i] = 0.0;
    } else if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) out[i] = dd[i] / l[i];
    } else {
      const double l0 = l[r], rho = jnorm2(l + r, d);
      const double y0 = (l0 * dd[r] - tail_dot(l + r, dd + r, d)) / rho;
      for (int i = 1; i < d; ++i) out[r + i] = (dd[r + i] - y0 * l[r + i]) / l0;
      out[r] = y0;
    }
  }
}

// A second-order cone's identity is (1, 0, ...), so only its head moves; zero cones are left
// alone.
void Cones::add_identity(double *v, double a) const {
  for (const ConeBlock &c : blocks_) {
    if (c.kind == ConeKind::kNonneg)
      for (int i = c.start; i < c.start + c.dim; ++i) v[i] += a;
    else if (c.kind == ConeKind::kSecondOrder)
      v[c.start] += a;
  }
}

// W'W / eta^2 = 2 wbar wbar' - J has the eigenvalue (a + n)^2 along
// e = (1, qhat) / sqrt(2) (n = ||q||, qhat = q / n), 1 / (a + n)^2 along
// (1, -qhat) / sqrt(2) and 1 across both.  Cones stretched less than
// kStretched (their W'W's eigenvalues within 1e16 of each other, so that
// W'W dz keeps half the digits) are left as they are.
void Cones::take_stretched(const double *from, double limit, double *to) const {
  constexpr double kStretched = 1e4;
  for (const ConeBlock &c : blocks_) {
    if (c.kind != ConeKind::kSecondOrder) continue;
    const int r = c.start, d = c.dim;
    const double *wb = w_.data() + r;
    const double n = std::sqrt(tail_dot(wb, wb, d));
    // Passing this test puts n near 5000 or above, since wb[0] is sqrt(1 + n^2), so the divisions
    // by n below cannot meet zero.
    if (!(wb[0] + n >= kStretched)) continue;
    // e'(from - to) e, with e e' = [1 qhat'; qhat qhat qhat'] / 2
    double t = from[r] - to[r];
    for (int i = 1; i < d; ++i) t += (from[r + i] - to[r + i]) * wb[i] / n;
    t *= 0.5;
    if (!(std::abs(t) > limit)) continue;
    // Removes the whole difference along e and nothing across it: with qhat = 1 and from - to =
    // (3, 1), t is 2, to gains (2, 2), and the (1, -1) left over is orthogonal to e.
    to[r] += t;
    for (int i = 1; i < d; ++i) to[r + i] += t * wb[i] / n;
  }
}

double Cones::max_step(const double *v, const double *dv, double cap) const {
  // Each cone can only shorten the step, the running value being the cap for the next one.
  double alpha = cap;
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i)
        if (dv[i] < 0.0) alpha = std::min(alpha, -v[i] / dv[i]);
    } else if (c.kind == ConeKind::kSecondOrder) {
      const double C = jnorm2(v + r, d);
      // first_root needs C > 0; a point on or outside the boundary allows no step.
      if (!(C > 0.0)) return 0.0;
      const double A = dv[r] * dv[r] - tail_dot(dv + r, dv + r, d);
      // The J-norm squared of v + a dv is A a^2 + B a + C, and its first positive root is where
      // the step leaves the cone. For v = (2, 0) and dv = (-1, 1), A = 0, B = -4 and C = 4 give
      // the step 1, which lands on (1, 1).
      const double B = 2.0 * (v[r] * dv[r] - tail_dot(v + r, dv + r, d));
      alpha = first_root(A, B, C, alpha);
    }
  }
  return std::max(alpha, 0.0);
}

double Cones::min_eig(const double *v) const {
  // Stays infinite when there are only zero cones, which set no limit. A second-order cone counts
  // by its smaller eigenvalue, head minus tail norm.
  double e = kInf;
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) e = std::min(e, v[i]);
    } else if (c.kind == ConeKind::kSecondOrder) {
      e = std::min(e, v[r] - std::sqrt(tail_dot(v + r, v + r, d)));
    }
  }
  return e;
}

double Cones::min_pair(const double *s, const double *z) const {
  double e = kInf;
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) e = std::min(e, s[i] * z[i]);
    } else if (c.kind == ConeKind::kSecondOrder) {
      // The second-order counterpart of s_i z_i; values rounded below zero are clamped so that the
      // roots do not give NaN.
      e = std::min(e, std::sqrt(std::max(jnorm2(s + r, d), 0.0)) * std::sqrt(std::max(jnorm2(z + r, d), 0.0)));
    }
  }
  return e;
}

void Cones::shift_into_interior(double *v) const {
  // each cone on its own: a cone already well inside keeps its point
  for (const ConeBlock &c : blocks_) {
    const int r = c.start, d = c.dim;
    if (c.kind == ConeKind::kNonneg) {
      double e = kInf;
      for (int i = r; i < r + d; ++i) e = std::min(e, v[i]);
      // The whole block moves by one amount, which brings its smallest entry to 1: (-2, 3) becomes
      // (1, 6).
      if (e < 1e-8)
        for (int i = r; i < r + d; ++i) v[i] += 1.0 - e;
    } else if (c.kind == ConeKind::kSecondOrder) {
      const double e = v[r] - std::sqrt(tail_dot(v + r, v + r, d));
      // Raising the head alone is enough: (1, 3, 4) has e = -4, so the head becomes 6, one above
      // the tail norm of 5.
      if (e < 1e-8) v[r] += 1.0 - e;
    }
  }
}

}  // namespace vrx::conic
