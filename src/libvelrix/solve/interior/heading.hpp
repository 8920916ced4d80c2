// The limit judgement's readings of where the method's iterates went
// without end (Heading), and the directions it takes from them: an
// objective that falls without end along a curve no ray shows (x^2 <= y,
// max x) is judged in the limit (check/interior_judgement.hpp's
// judge_limit_ray) and borne out by points of the rows far along it
// (far_points.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_run.hpp"
#include "solve/interior/loose_sides.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

// What a direction judged in the limit is held to: the method's tolerance
// for its stuck ends, or FeasibilityTol where that is looser.
double limit_tol(const SolveSettings &s);

// Where the iterates went without end, as the limit judgement reads them:
// the program as its rows are written (`form`: a cone scaled to a far
// point would have the judgement read the curve's own bend there as a
// miss of its direction), and again with its rotated forms scaled to
// their rows' own constants (`own`, null where that is the same program:
// a row's side is judged grown against what it is at zero, not against 1
// in the row's normalized units, where 1e3 x^2 <= 1 + 1e-6 y has a side
// of 1e-3), each at the run's x and at the last iterate of a run scaled
// to a farther point whose end was not taken (`farther`, empty where none:
// the first run's iterates may have stopped well short).  `own` is built
// when first read.
class Heading {
 public:
  Heading(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &written, const std::vector<double> &at,
          const std::vector<double> &far)
      : m_(m), rows_(rows), form(written), x(at), farther(far) {}
  const ConicForm *own() const;

 private:
  const Lowered &m_;
  const std::vector<QcRow> &rows_;
  mutable bool built_ = false;
  mutable std::optional<ConicForm> own_;

 public:
  const ConicForm &form;
  const std::vector<double> &x;
  const std::vector<double> &farther;
};

// Whether judge_limit_ray takes a reading of the heading: empty where one
// does, else the first refusal.
std::string judge_heading(const Heading &h, double tol);

// The iterates' x (a direction, or a point gone without end; each reading
// of the Heading in turn) as a
// direction of unboundedness in the limit (judge_limit_ray), to the
// tolerance the method reads its stuck ends against (or FeasibilityTol,
// where that is looser): the ray, scaled to a largest entry of 1 (its small
// entries kept: where the objective falls along a curve, the column that
// carries the fall may be a millionth of the one that makes room for it),
// its loose cones completed, and borne out by points of the rows far along
// it from the run's point of the rows `fr.held` (far_points.hpp: a
// direction can hold in the limit where the objective is bounded).  Empty
// where it holds, else what is off.  The objective then falls without end
// along a curve no ray shows (x^2 <= y, max x).
std::string limit_ray(const SolveProblem &p, const Lowered &m, const Heading &h, const LooseSides &loose,
                      const SolveSettings &s, const InteriorRun &fr, std::vector<double> &ray,
                      const std::function<bool()> &poll);

}  // namespace vrx
