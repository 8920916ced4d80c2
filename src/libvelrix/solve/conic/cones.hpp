// The cones of a conic program in row order and their Nesterov-Todd
// scaling: the scaling matrix W (symmetric, W z = W^-1 s = lambda), the
// Jordan algebra of each cone (products, division by lambda), the longest
// step to a cone's boundary and the shift of a point into the interior.
//
// The zero cone has no scaling (its s stays 0, its z is free); the
// non-negative orthant's W is diagonal, sqrt(s / z); a second-order cone's
// is eta * [a q'; q I + qq'/(1 + a)] for its normalised scaling point
// wbar = (a, q), a = sqrt(1 + q'q), so that W'W = eta^2 (2 wbar wbar' - J)
// with J = diag(1, -1, ..., -1).  A cone of more than kDenseSocMax rows
// gives W'W to the KKT system as eta^2 (D + u u' - v v') with D diagonal,
// positive, and D - v v' positive definite, so the system stays sparse and
// quasi-definite with one extra variable for u (sign +) and one for v
// (sign -) per such cone.
#pragma once

#include <vector>

#include "solve/conic/conic.hpp"

namespace vrx::conic {

// Second-order cones up to this many rows give W'W as a dense block.
inline constexpr int kDenseSocMax = 4;

struct ConeBlock {
  ConeKind kind;
  int start, dim;
  bool expanded;  // a second-order cone whose W'W is written sparsely
};

class Cones {
 public:
  explicit Cones(const std::vector<Cone> &cones);

  const std::vector<ConeBlock> &blocks() const { return blocks_; }
  int rows() const { return m_; }
  int degree() const { return degree_; }   // the barrier's degree (zero cones: 0)
  int expanded() const { return expanded_; }  // cones written sparsely

  // The scaling for s and z (both in the interior); false when either is
  // not strictly inside.
  bool scale(const double *s, const double *z);
  // W = I (the initial point's system).
  void scale_identity();

  const std::vector<double> &lambda() const { return lambda_; }
  void apply_w(const double *in, double *out) const;
  void apply_winv(const double *in, double *out) const;
  // Jordan product x o y; lambda \ d (the y with lambda o y = d).
  void circ(const double *x, const double *y, double *out) const;
  void lambda_div(const double *d, double *out) const;
  // out += a * e (the identity of each cone; zero cones untouched).
  void add_identity(double *v, double a) const;
  // The largest step alpha (capped at cap) with v + alpha dv in the cones.
  double max_step(const double *v, const double *dv, double cap) const;
  // The smallest "eigenvalue" of v over the cones (+inf with no cone rows).
  double min_eig(const double *v) const;
  // The least product of s and z over the cones: s_i z_i for each
  // orthant row, sqrt(det s det z) for each second-order cone (det the
  // cone's t^2 - ||v||^2); +inf with no cone rows.
  double min_pair(const double *s, const double *z) const;
  // Whether v is strictly inside every cone as scale() reads it.
  bool interior(const double *v) const;
  // v shifted by (1 - min_eig) e where it is not strictly inside.
  void shift_into_interior(double *v) const;

  // Each second-order cone's component of `to` along the eigenvector of
  // W'W's largest eigenvalue replaced by that of `from`, where that
  // eigenvalue is far from the others and the two differ there by more
  // than `limit` (orthants and zero cones untouched).
  void take_stretched(const double *from, double limit, double *to) const;

  // Scaling data for the KKT system.
  double eta(int block) const { return eta_[block]; }
  const std::vector<double> &w() const { return w_; }  // orthant: W's diagonal; cone: wbar
  double d0(int block) const { return d0_[block]; }
  const std::vector<double> &u() const { return u_; }
  const std::vector<double> &v() const { return v_; }

 private:
  void scale_soc(int b, const double *s, const double *z);
  void expand_soc(int b);

  std::vector<ConeBlock> blocks_;
  int m_ = 0, degree_ = 0, expanded_ = 0;
  std::vector<double> w_, lambda_, u_, v_;
  std::vector<double> eta_, d0_;
};

}  // namespace vrx::conic
