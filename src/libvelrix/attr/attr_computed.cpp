// Model attributes derived from the committed store: counts, flags,
// coefficient statistics and the fingerprint.
#include <cmath>
#include <cstdint>
#include <string>

#include "attr/attr_access.hpp"

namespace vrx {
namespace {

// Running min/max of absolute non-zero finite values.
struct Range {
  // Both ends stay 0.0 until a value is accepted, so a statistic over an empty model, or over
  // nothing but zeros and infinities, reads as 0.
  double lo = 0.0, hi = 0.0;
  // Separates "nothing seen yet" from a real minimum; without it the initial 0.0 in lo would win
  // every std::min.
  bool any = false;
  // Takes the magnitude first, so signs do not matter, then drops zeros and infinities. Adding -8,
  // 0, 0.5 and an infinite value leaves lo = 0.5 and hi = 8.
  void add(double v) {
    v = std::fabs(v);
    if (v == 0.0 || v >= kInf) return;
    if (!any) lo = hi = v, any = true;
    else lo = std::min(lo, v), hi = std::max(hi, v);
  }
};

}  // namespace

// Counts and flags write out and return from inside the switch. The coefficient statistics instead
// break out of it after feeding r, and the lines after the switch choose which end of the range to
// report. Which member of out is filled depends on the attribute: i for counts and flags, d for
// DNumNZs and the statistics.
int computed_model_attr(VRXmodel *m, int id, AttrValue &out) {
  const Store &s = m->s;
  const Committed &n = m->n;
  // Loops run to the committed counts in n, not to the vector sizes, because the store's vectors
  // can already hold elements added since the last update.
  auto count_types = [&](auto pred) {
    int c = 0;
    for (int j = 0; j < n.vars; ++j) c += pred(s.vtype[j]) ? 1 : 0;
    return c;
  };
  // Sums in size_t so that the total can pass the int range; the callers decide how to report a
  // large one.
  auto nnz = [&] {
    std::size_t c = 0;
    for (int i = 0; i < n.rows; ++i) c += s.rows[i].size();
    return c;
  };
  // Type S is left out here, so it does not count towards NumIntVars; IsMIP adds it separately.
  auto is_int = [](char t) { return t == 'B' || t == 'I' || t == 'N'; };
  Range r;
  switch (id) {
    case kA_NumConstrs: out.i = n.rows; return 0;
    case kA_NumVars: out.i = n.vars; return 0;
    case kA_NumSOS: out.i = n.sos; return 0;
    case kA_NumQConstrs: out.i = n.qrows; return 0;
    case kA_NumGenConstrs: out.i = n.gens; return 0;
    case kA_NumNZs: {
      std::size_t c = nnz();
      // The limit is the largest 32-bit signed int. A total of 3,000,000,000 would not survive the
      // cast below, so it is refused, while DNumNZs returns the same sum as a double.
      if (c > 2147483647u)
        return fail(m, VRX_ERROR_EXCEED_2B_NONZEROS,
                    "More than 2 billion nonzeros: read DNumNZs instead");
      out.i = static_cast<int>(c);
      return 0;
    }
    case kA_DNumNZs: out.d = static_cast<double>(nnz()); return 0;
    case kA_NumQNZs: out.i = static_cast<int>(s.qobj.size()); return 0;
    // Only the quadratic terms of each constraint are counted; the linear ones in lin are not.
    case kA_NumQCNZs: {
      std::size_t c = 0;
      for (int i = 0; i < n.qrows; ++i) c += s.qrows[i].quad.size();
      out.i = static_cast<int>(c);
      return 0;
    }
    case kA_NumIntVars: out.i = count_types(is_int); return 0;
    case kA_NumBinVars: out.i = count_types([](char t) { return t == 'B'; }); return 0;
    case kA_NumPWLObjVars: out.i = static_cast<int>(s.pwl.size()); return 0;
    case kA_IsMIP:
      // a solve of a model with general constraints knows whether their
      // formulation needed integer columns
      if (auto it = m->sol.model_int.find(id); m->sol.present && it != m->sol.model_int.end())
        return out.i = it->second, 0;
      // Without a recorded answer the flag comes from the data: one column of type B, I, N or S is
      // enough, and so is a single SOS or general constraint.
      out.i = (count_types([&](char t) { return is_int(t) || t == 'S'; }) > 0 ||
               n.sos > 0 || n.gens > 0) ? 1 : 0;
      return 0;
    case kA_IsQP: out.i = s.qobj.empty() ? 0 : 1; return 0;
    case kA_IsQCP: out.i = n.qrows > 0 ? 1 : 0; return 0;
    case kA_IsMultiObj: out.i = s.numobj > 1 ? 1 : 0; return 0;
    case kA_NumStart: out.i = s.varextras.find(kA_Start) ? 1 : 0; return 0;
    case kA_TuneResultCount: out.i = static_cast<int>(m->tuneresults.size()); return 0;
    case kA_Status: {
      auto it = m->sol.model_int.find(id);
      // With no solution present the status reads as 1 and the call still succeeds, unlike
      // solution attributes that report missing data.
      out.i = (m->sol.present && it != m->sol.model_int.end()) ? it->second : 1;
      return 0;
    }
    case kA_SolCount: {
      auto it = m->sol.model_int.find(id);
      out.i = (m->sol.present && it != m->sol.model_int.end()) ? it->second : 0;
      return 0;
    }
    case kA_Fingerprint: {
      std::uint32_t h = 2166136261u;
      auto mix = [&h](const void *p, std::size_t len) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        // Each byte is XORed in before the multiplication, which wraps modulo 2^32, so the result
        // depends on the order of the bytes. Reordering the mix calls changes the fingerprint of
        // every model.
        for (std::size_t k = 0; k < len; ++k) h = (h ^ b[k]) * 16777619u;
      };
      // Raw bytes are hashed, not numeric values, so 0.0 and -0.0 give different fingerprints
      // although they compare equal.
      mix(s.lb.data(), n.vars * sizeof(double));
      mix(s.ub.data(), n.vars * sizeof(double));
      mix(s.obj.data(), n.vars * sizeof(double));
      mix(s.vtype.data(), n.vars);
      for (int i = 0; i < n.rows; ++i) {
        // The index and the value are mixed separately instead of the whole Term, which keeps any
        // padding bytes, whose content is unspecified, out of the hash.
        for (const Term &t : s.rows[i]) mix(&t.idx, sizeof t.idx), mix(&t.val, sizeof t.val);
        mix(&s.sense[i], 1);
        mix(&s.rhs[i], sizeof(double));
      }
      // A hash above 2147483647 comes out as a negative int.
      out.i = static_cast<int>(h);
      return 0;
    }
    case kA_MaxCoeff: case kA_MinCoeff:
      for (int i = 0; i < n.rows; ++i)
        for (const Term &t : s.rows[i]) r.add(t.val);
      break;
    case kA_MaxBound: case kA_MinBound:
      // Range::add skips infinite bounds, so a free variable does not turn MaxBound into infinity.
      for (int j = 0; j < n.vars; ++j) r.add(s.lb[j]), r.add(s.ub[j]);
      break;
    case kA_MaxObjCoeff: case kA_MinObjCoeff:
      for (int j = 0; j < n.vars; ++j) r.add(s.obj[j]);
      break;
    case kA_MaxRHS: case kA_MinRHS:
      for (int i = 0; i < n.rows; ++i) r.add(s.rhs[i]);
      break;
    case kA_MaxQCRHS: case kA_MinQCRHS:
      for (int i = 0; i < n.qrows; ++i) r.add(s.qrows[i].rhs);
      break;
    case kA_MaxQCCoeff: case kA_MinQCCoeff:
      for (int i = 0; i < n.qrows; ++i)
        for (const QTerm &t : s.qrows[i].quad) r.add(t.val);
      break;
    case kA_MaxQCLCoeff: case kA_MinQCLCoeff:
      for (int i = 0; i < n.qrows; ++i)
        for (const Term &t : s.qrows[i].lin) r.add(t.val);
      break;
    case kA_MaxQObjCoeff: case kA_MinQObjCoeff:
      for (const QTerm &t : s.qobj) r.add(t.val);
      break;
    default:
      return fail(m, VRX_ERROR_INTERNAL, "No reader for attribute");
  }
  // Each Max/Min pair shares one scan. An attribute added to the statistics must also be listed
  // here if it is a maximum, or it would report the low end.
  const bool is_max = id == kA_MaxCoeff || id == kA_MaxBound ||
                      id == kA_MaxObjCoeff || id == kA_MaxRHS ||
                      id == kA_MaxQCRHS || id == kA_MaxQCCoeff ||
                      id == kA_MaxQCLCoeff || id == kA_MaxQObjCoeff;
  out.d = is_max ? r.hi : r.lo;
  return 0;
}

}  // namespace vrx
