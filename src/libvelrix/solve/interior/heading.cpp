// The limit judgement's readings (heading.hpp).
#include "solve/interior/heading.hpp"

#include <algorithm>
#include <cmath>

#include "solve/check/interior_judgement.hpp"
#include "solve/conic/conic.hpp"
#include "solve/interior/far_points.hpp"

namespace vrx {

double limit_tol(const SolveSettings &s) { return std::max(s.FeasibilityTol, conic::Settings{}.reduced_tol_infeas); }

// The first call settles the answer for good: built_ is set before the build, so a form that
// conic_form refuses is not tried again. Null comes back both after such a refusal and where no
// qplace entry has k above zero.
const ConicForm *Heading::own() const {
  if (!built_) {
    built_ = true;
    if (std::any_of(form.qplace.begin(), form.qplace.end(), [](const ConicForm::Place &pl) { return pl.k > 0.0; }))
      if (std::string why; !conic_form(m_, rows_, own_.emplace(), why, nullptr, true)) own_.reset();
  }
  return own_ ? &*own_ : nullptr;
}

namespace {

// Each reading of a heading in turn (its form and x) until `judge` takes
// one (says nothing against it): empty where one was taken, else the first
// reading's refusal ("no direction" where there was none to read).
template <class F>
std::string first_refusal(const Heading &h, F judge) {
  std::string first;
  for (int k = 0; k < 2; ++k) {
    const ConicForm *f = k == 0 ? &h.form : h.own();
    for (const std::vector<double> *x : {&h.x, &h.farther}) {
      // An x shorter than the form's column count cannot be read in that form, so the pair is
      // passed over without counting as a refusal.
      if (!f || x->size() < static_cast<std::size_t>(f->prob.n) || x->empty()) continue;
      std::string off = judge(*f, *x);
      if (off.empty()) return off;
      if (first.empty()) first = std::move(off);
    }
  }
  return first.empty() ? "no direction" : first;
}

}  // namespace

std::string judge_heading(const Heading &h, double tol) {
  return first_refusal(h, [tol](const ConicForm &f, const std::vector<double> &x) {
    std::vector<double> d;
    return judge_limit_ray(f, x, tol, d);
  });
}

std::string limit_ray(const SolveProblem &p, const Lowered &m, const Heading &h, const LooseSides &loose,
                      const SolveSettings &s, const InteriorRun &fr, std::vector<double> &ray,
                      const std::function<bool()> &poll) {
  return first_refusal(h, [&](const ConicForm &f, const std::vector<double> &x) -> std::string {
    std::vector<double> d;
    if (std::string off = judge_limit_ray(f, x, limit_tol(s), d); !off.empty()) return off;
    // The leading num_cols entries of d are read as the model's columns, so a shorter d gives no
    // direction.
    if (static_cast<int>(d.size()) < m.num_cols()) return "no direction";
    std::vector<double> u(d.begin(), d.begin() + m.num_cols());
    // Dividing by the largest magnitude keeps the ratios: entries (-4, 2e-6) become (-1, 5e-7). A
    // zero direction has no scale and is turned away before the division.
    double big = 0.0;
    for (double v : u) big = std::max(big, std::fabs(v));
    if (!(big > 0.0) || !std::isfinite(big)) return "no direction";
    for (double &v : u) v /= big;
    loose.complete(u);
    if (!falls_without_end(p, m, loose, s, fr.held, u, poll))
      return "points of the rows along it do not bear it out: the objective stops falling";
    // ray is written only once the far points bear u out; a refusal leaves it as the caller had
    // it, and first_refusal goes on to the next reading.
    ray = std::move(u);
    return {};
  });
}

}  // namespace vrx
