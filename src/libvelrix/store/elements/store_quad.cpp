// Quadratic constraints.
#include <string>

#include "store/model.hpp"

using namespace vrx;

extern "C" {

// Unlike the objective setters, this appends to model->s directly instead of queuing a change.
// VRXgetqconstr goes by n.qrows, so it refuses the new row until that count covers it.
VRX_API int VRXaddqconstr(VRXmodel *model, int numlnz, int *lind, double *lval,
                          int numqnz, int *qrow, int *qcol, double *qval,
                          char sense, double rhs, const char *QCname) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!valid_sense(sense))
        return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                    std::string("Invalid constraint sense '") + sense + "'");
      if (bad_number(rhs)) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN right-hand side");
      const int nv = total_vars(model);
      if (int rc = check_terms(model, "quadratic constraint", numlnz, lind, lval, nv)) return rc;
      if (int rc = check_qterms(model, "quadratic constraint", numqnz, qrow, qcol, qval, nv))
        return rc;
      // The row is built and merged in a local first, after the argument checks, so a refused call
      // adds no row.
      QRow q;
      q.lin.resize(static_cast<std::size_t>(numlnz));
      for (int k = 0; k < numlnz; ++k) q.lin[k] = Term{lind[k], lval[k]};
      merge_terms(model, q.lin);
      q.quad.resize(static_cast<std::size_t>(numqnz));
      for (int k = 0; k < numqnz; ++k) q.quad[k] = QTerm{qrow[k], qcol[k], qval[k]};
      merge_qterms(q.quad);
      q.sense = sense;
      q.rhs = norm_bound(rhs);
      model->s.qrows.push_back(std::move(q));
      // The name is set after the push because the row's index is then size - 1: the third row is
      // named at 2. A null or empty name is skipped.
      if (QCname && QCname[0]) model->s.qnames.set(model->s.qrows.size() - 1, QCname);
      model->s.qnames.grow(model->s.qrows.size());
      model->changed = true;
      return 0;
    });
  });
}

VRX_API int VRXdelqconstrs(VRXmodel *model, int numdel, int *ind) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      // The limit is the length of qrows and not n.qrows, so a row that was added but cannot be
      // read yet can already be named for deletion.
      const int limit = static_cast<int>(model->s.qrows.size());
      return queue_deletions(model, numdel, ind, limit, "Quadratic constraint", model->p.delq);
    });
  });
}

VRX_API int VRXgetqconstr(VRXmodel *model, int qconstr, int *numlnzP, int *lind,
                          double *lval, int *numqnzP, int *qrow, int *qcol,
                          double *qval) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      // The bound is n.qrows, which may be smaller than qrows.size() after VRXaddqconstr.
      if (qconstr < 0 || qconstr >= model->n.qrows)
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                    "Quadratic constraint index " + std::to_string(qconstr) + " out of range");
      const QRow &q = model->s.qrows[qconstr];
      // The counts are those of the merged terms and can be lower than the numbers passed when the
      // row was added. Null counts and arrays are skipped one by one, so a first call can fetch
      // the sizes alone.
      if (numlnzP) *numlnzP = static_cast<int>(q.lin.size());
      if (numqnzP) *numqnzP = static_cast<int>(q.quad.size());
      for (std::size_t k = 0; k < q.lin.size(); ++k) {
        if (lind) lind[k] = q.lin[k].idx;
        if (lval) lval[k] = q.lin[k].val;
      }
      for (std::size_t k = 0; k < q.quad.size(); ++k) {
        if (qrow) qrow[k] = q.quad[k].row;
        if (qcol) qcol[k] = q.quad[k].col;
        if (qval) qval[k] = q.quad[k].val;
      }
      return 0;
    });
  });
}

}  // extern "C"
