// SOS constraints.
#include <string>

#include "store/model.hpp"

using namespace vrx;

extern "C" {

// Adds, deletes and reads SOS sets, held one record per set in the model's store. An add checks
// its whole input before it appends any set, so a refused call leaves the store as it was. A
// deletion is only queued, and a read covers just the sets committed by the last update. Each
// entry point runs under the model's guard.
VRX_API int VRXaddsos(VRXmodel *model, int numsos, int nummembers, int *types,
                      int *beg, int *ind, double *weight) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (numsos < 0 || nummembers < 0)
        return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Negative SOS count");
      if (numsos > 0 && (!types || !beg))
        return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing SOS type or start array");
      if (nummembers > 0 && (!ind || !weight))
        return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing SOS member arrays");
      const int nv = total_vars(model);
      for (int k = 0; k < numsos; ++k) {
        if (types[k] != 1 && types[k] != 2)
          return fail(model, VRX_ERROR_INVALID_ARGUMENT,
                      "SOS type must be 1 or 2, not " + std::to_string(types[k]));
        // A set ends where the next begins, the last at nummembers: beg {0, 2} with 5 members
        // gives [0, 2) and [2, 5). Equal starts make an empty set.
        const int e = k + 1 < numsos ? beg[k + 1] : nummembers;
        if (beg[k] < 0 || e < beg[k] || e > nummembers)
          return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Invalid SOS start array");
      }
      for (int k = 0; k < nummembers; ++k) {
        if (ind[k] < 0 || ind[k] >= nv)
          return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                      "SOS member " + std::to_string(ind[k]) + " out of range");
        // Only NaN is refused; an infinite weight passes.
        if (bad_number(weight[k]))
          return fail(model, VRX_ERROR_INVALID_ARGUMENT, "NaN SOS weight");
      }
      for (int k = 0; k < numsos; ++k) {
        const int e = k + 1 < numsos ? beg[k + 1] : nummembers;
        SosSet set;
        set.type = types[k];
        set.ind.assign(ind + beg[k], ind + e);
        set.weight.assign(weight + beg[k], weight + e);
        // If memory runs out here after some sets went in, the guard cuts the list back to its
        // size before the call.
        model->s.sos.push_back(std::move(set));
      }
      model->changed = true;
      return 0;
    });
  });
}

VRX_API int VRXdelsos(VRXmodel *model, int numdel, int *ind) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      // Counts sets added since the last update too, so these can be deleted before they are
      // committed.
      const int limit = static_cast<int>(model->s.sos.size());
      return queue_deletions(model, numdel, ind, limit, "SOS", model->p.delsos);
    });
  });
}

VRX_API int VRXgetsos(VRXmodel *model, int *nummembersP, int *sostype,
                      int *beg, int *ind, double *weight, int start, int len) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return guarded(model, [&]() -> int {
      if (!nummembersP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the count");
      const int n = model->n.sos;
      // Subtracting avoids overflow in start + len; start == n with len 0 is a valid empty range.
      if (start < 0 || len < 0 || start > n || len > n - start)
        return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE, "SOS range out of range");
      int nz = 0;
      for (int k = start; k < start + len; ++k) {
        const SosSet &set = model->s.sos[k];
        if (sostype) sostype[k - start] = set.type;
        // Offsets count from the first set returned, not from the store's first.
        if (beg) beg[k - start] = nz;
        // nz advances even when the output arrays are null, so a caller can ask for the count
        // first and size its arrays by it.
        for (std::size_t i = 0; i < set.ind.size(); ++i, ++nz) {
          if (ind) ind[nz] = set.ind[i];
          if (weight) weight[nz] = set.weight[i];
        }
      }
      *nummembersP = nz;
      return 0;
    });
  });
}

}  // extern "C"
