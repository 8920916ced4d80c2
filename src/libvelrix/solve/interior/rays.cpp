// The interior-point path's rays of unboundedness (solve/interior/rays.hpp).
#include "solve/interior/rays.hpp"

#include "solve/check/interior_judgement.hpp"
#include "solve/check/ray_projection.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_run.hpp"

namespace vrx {

namespace {

// The direction program's feasibility tolerance: as the method's own runs.
constexpr double kTolFeas = 1e-8;

}  // namespace

std::string method_ray(const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose,
                       const std::vector<double> &d, std::vector<double> &ray) {
  // (a loose cone admits any direction from a point with its z off zero,
  // its y raised as the point moves; where the direction keeps such a cone
  // as written too, its y's entry says so)
  ray = as_ray(m, d);
  // made exact first: the projection where it holds, else d as it is
  if (std::vector<double> projected = projected_ray(m, rows, ray); !projected.empty()) {
    loose.complete(projected);
    if (ray_holds(m, rows, projected).empty()) {
      ray = std::move(projected);
      return {};
    }
  }
  loose.complete(ray);
  return ray_holds(m, rows, ray);
}

bool program_ray(const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose, double tol_gap,
                 InteriorLimits &limits, const LogFn &log, std::vector<double> &ray, int &stopped) {
  stopped = 0;
  conic::Problem p;
  if (!direction_program(m, rows, p)) return false;
  const InteriorRun run = run_interior(p, tol_gap, kTolFeas, limits, log, InteriorView{1, 0.0, true});
  if (run.stopped) {
    stopped = run.stopped;
    return false;
  }
  // its optimum, or where the method made no more progress its last iterate
  const std::vector<double> &d = run.result.status == conic::Status::kSolved ? run.result.x : run.result.last;
  if (static_cast<int>(d.size()) < m.num_cols()) return false;
  std::vector<double> found;
  if (!method_ray(m, rows, loose, d, found).empty()) return false;
  // (a loose cone whose z the ray leaves at zero while its squares grow
  // holds along no ray)
  if (!loose.complete(found)) return false;
  ray = std::move(found);
  return true;
}

}  // namespace vrx
