// Reading attribute values from the committed store.
#include <cmath>
#include <string>

#include "attr/attr_access.hpp"
#include "attr/basis_matrix.hpp"
#include "env/env.hpp"

namespace vrx {
namespace {

// Used for error texts only. Batch is the fallback, so a new object kind needs its own case to be
// named correctly.
const char *kind_word(int otype) {
  switch (otype) {
    case kModel: return "model";
    case kVar: return "variable";
    case kConstr: return "linear constraint";
    case kSos: return "SOS constraint";
    case kQConstr: return "quadratic constraint";
    case kGen: return "general constraint";
    default: return "batch";
  }
}

const char *vtype_word(int vt) {
  switch (vt) {
    case kChar: return "char";
    case kInt: return "int";
    case kDbl: return "double";
    default: return "string";
  }
}

// Hands back the error code from fail, so callers can return it directly; read_attr also relies on
// it being non-zero to fall back to a stored value.
int not_available(VRXmodel *m, int id) {
  return fail(m, VRX_ERROR_DATA_NOT_AVAILABLE,
              std::string("Unable to retrieve attribute '") + attr_name(id) +
                  "': no solution information is available");
}

// Works in two stages: attributes that do not depend on ObjNumber are answered by the first
// switch, and only the rest go on to resolve the selected objective. A bad ObjNumber therefore
// cannot block reading ModelName or ObjCon.
int core_model(VRXmodel *m, int id, AttrValue &out) {
  const Store &s = m->s;
  int sel = 0;
  switch (id) {
    case kA_ModelName: out.s = s.modelname; return 0;
    case kA_ModelSense: out.i = s.modelsense; return 0;
    case kA_ObjCon: out.d = s.objcon; return 0;
    case kA_NumObj: out.i = s.numobj; return 0;
    case kA_NumScenarios: out.i = static_cast<int>(s.scen.size()); return 0;
    case kA_ScenNName:
      // The range check must come before s.scen is indexed; it also rejects a model without
      // scenarios.
      if (int rc = scenario_number(m, true, sel)) return rc;
      out.s = s.scen[sel].name;
      return 0;
    default: break;
  }
  if (int rc = objective_number(m, true, sel)) return rc;
  const bool zero = sel == 0;
  // Objective 0 lives in the model's own fields and obj0, and objective k in objn[k - 1]. With
  // ObjNumber 2 the record is objn[1]; with 0 the pointer stays null and must not be used.
  const ObjectiveN *o = zero ? nullptr : &s.objn[sel - 1];
  switch (id) {
    case kA_ObjNCon: out.d = zero ? s.objcon : o->con; return 0;
    case kA_ObjNPriority: out.i = zero ? s.obj0.priority : o->priority; return 0;
    case kA_ObjNWeight: out.d = zero ? s.obj0.weight : o->weight; return 0;
    case kA_ObjNRelTol: out.d = zero ? s.obj0.reltol : o->reltol; return 0;
    case kA_ObjNAbsTol: out.d = zero ? s.obj0.abstol : o->abstol; return 0;
    case kA_ObjNName: out.s = zero ? s.obj0.name : o->name; return 0;
    default: return fail(m, VRX_ERROR_INTERNAL, "No reader for attribute");
  }
}

// Scenarios store only the entries that differ from the base model, so a missing key means "not
// overridden" and is reported as kUndef.
double scen_value(const std::unordered_map<int, double> &mp, int j) {
  auto it = mp.find(j);
  return it == mp.end() ? kUndef : it->second;
}

// Indexes the store without checking j; read_attr has already compared it with the committed count
// for the attribute's kind.
int core_element(VRXmodel *m, int id, int j, AttrValue &out) {
  const Store &s = m->s;
  int sel = 0;
  switch (id) {
    case kA_LB: out.d = s.lb[j]; return 0;
    case kA_UB: out.d = s.ub[j]; return 0;
    case kA_Obj: out.d = s.obj[j]; return 0;
    case kA_VType: out.c = s.vtype[j]; return 0;
    case kA_VarName: out.s = s.varnames.get(j); return 0;
    case kA_ObjN: {
      if (int rc = objective_number(m, true, sel)) return rc;
      if (sel == 0) {
        out.d = s.obj[j];
      } else {
        const auto &c = s.objn[sel - 1].coef;
        // The coefficient vector may be empty or shorter than the number of variables, since it is
        // sized on the first write to it. Entries beyond its end count as 0.
        out.d = static_cast<std::size_t>(j) < c.size() ? c[j] : 0.0;
      }
      return 0;
    }
    case kA_ScenNLB: case kA_ScenNUB: case kA_ScenNObj: case kA_ScenNRHS: {
      if (int rc = scenario_number(m, true, sel)) return rc;
      const Scenario &sc = s.scen[sel];
      // The scenario maps are sparse, so scen_value supplies kUndef for an element without an
      // override.
      out.d = scen_value(id == kA_ScenNLB ? sc.lb : id == kA_ScenNUB ? sc.ub
                         : id == kA_ScenNObj ? sc.obj : sc.rhs, j);
      return 0;
    }
    case kA_Sense: out.c = s.sense[j]; return 0;
    case kA_RHS: out.d = s.rhs[j]; return 0;
    case kA_ConstrName: out.s = s.rownames.get(j); return 0;
    case kA_QCSense: out.c = s.qrows[j].sense; return 0;
    case kA_QCRHS: out.d = s.qrows[j].rhs; return 0;
    case kA_QCName: out.s = s.qnames.get(j); return 0;
    case kA_GenConstrType: out.i = s.gens[j].kind; return 0;
    case kA_GenConstrName: out.s = s.gennames.get(j); return 0;
    case kA_PWLObjCvx: {
      auto it = s.pwl.find(j);
      // A variable without a piecewise-linear objective reads as 0, the same as a non-convex one.
      out.i = 0;
      if (it != s.pwl.end()) {
        const Pwl &f = it->second;
        bool convex = true;
        // Starting below every finite slope lets the first segment pass. The points (0,0), (1,1),
        // (2,3) have slopes 1 and 2 and give 1; (0,0), (1,2), (2,3) have slopes 2 and 1 and give
        // 0.
        double prev = -HUGE_VAL;
        for (std::size_t k = 1; k < f.x.size(); ++k) {
          // Must be tested before the slope is computed, because equal x values would divide by
          // zero.
          if (f.x[k] == f.x[k - 1]) { convex = false; break; }  // a jump
          double slope = (f.y[k] - f.y[k - 1]) / (f.x[k] - f.x[k - 1]);
          if (slope < prev) { convex = false; break; }
          prev = slope;
        }
        out.i = convex ? 1 : 0;
      }
      return 0;
    }
    default: return fail(m, VRX_ERROR_INTERNAL, "No reader for attribute");
  }
}

// Reads attributes kept in optional columns, which exist only once something has been stored in
// them. Without a column the default from the attribute table is returned, except for attributes
// that a solve may also supply: those report missing data.
int stored_element(VRXmodel *m, int id, int j, AttrValue &out) {
  const AttrMeta &meta = attr_meta(id);
  const ExtraColumn *c = extras_of(m, meta.otype).find(id);
  if (!c) {
    if (meta.source == AttrSource::kSolOrSet) return not_available(m, id);
    out.d = meta.ddef;
    out.i = meta.idef;
    return 0;
  }
  // The cast turns a negative index into a huge number, so the size tests below send it to the
  // default and never index the vector with it.
  const std::size_t k = static_cast<std::size_t>(j);
  switch (meta.vtype) {
    // A column can be shorter than the element count; elements past its end read as the column's
    // own default.
    case kDbl: out.d = k < c->d.size() ? c->d[k] : c->ddef; break;
    case kInt: out.i = k < c->i.size() ? c->i[k] : c->idef; break;
    case kStr: out.s = k < c->s.size() ? c->s[k] : std::string(); break;
    default: out.c = k < c->c.size() ? c->c[k] : 0; break;
  }
  return 0;
}

// A value of a list selected by a parameter (SolutionNumber, ObjNumber).
const double *selected(const std::vector<double> &v, const VRXenv *env, const char *param) {
  const int k = int_param(env, param);
  // The result points into the vector, so it is only good until that vector changes. Null means
  // the parameter selects an entry that does not exist.
  return k >= 0 && static_cast<std::size_t>(k) < v.size() ? &v[k] : nullptr;
}

// Decides which reads start the pending sensitivity computation in solution_value. An id left out
// of this list would not trigger it and could be reported as unavailable.
bool is_sensitivity(int id) {
  switch (id) {
    case kA_SAObjLow: case kA_SAObjUp: case kA_SALBLow: case kA_SALBUp: case kA_SAUBLow: case kA_SAUBUp:
    case kA_SARHSLow: case kA_SARHSUp: return true;
    default: return false;
  }
}

// Attributes chosen by a parameter are answered first, then the exact kappa, then model values (j
// below 0) and finally element values. Results that are costly to produce are left as callbacks in
// the solution and run on the first read that needs them.
int solution_value(VRXmodel *m, int id, int j, AttrValue &out) {
  const Solution &sol = m->sol;
  if (!sol.present) return not_available(m, id);
  // These are picked by a parameter and not by j, so they must be handled before the
  // negative-index branch below, which looks only in the model maps.
  if (id == kA_PoolObjVal || id == kA_ObjNVal) {
    const double *v = id == kA_PoolObjVal ? selected(sol.pool_obj, m->env, "SolutionNumber")
                                          : selected(sol.objnval, m->env, "ObjNumber");
    return v ? (out.d = *v, 0) : not_available(m, id);
  }
  if (id == kA_ScenNX || id == kA_ScenNObjVal || id == kA_ScenNObjBound) {
    int k = 0;
    if (int rc = scenario_number(m, true, k)) return rc;
    if (static_cast<std::size_t>(k) >= sol.scen.size()) return not_available(m, id);  // not reached
    const ScenarioAnswer &a = sol.scen[k];
    // The scenario can have an answer entry and still hold no point; the size test then reports
    // missing data instead of reading past the end.
    if (id == kA_ScenNX)
      return static_cast<std::size_t>(j) < a.x.size() ? (out.d = a.x[j], 0) : not_available(m, id);
    const double v = id == kA_ScenNObjVal ? a.objval : a.objbound;
    // NaN marks a value the solve did not provide, and it is turned into an error so that it never
    // reaches the caller as a number.
    return std::isnan(v) ? not_available(m, id) : (out.d = v, 0);
  }
  if (id == kA_Xn) {
    const int k = int_param(m->env, "SolutionNumber");
    // Both levels are checked: the solution number against the pool, then the element against that
    // solution's own length.
    if (k < 0 || static_cast<std::size_t>(k) >= sol.pool_x.size() ||
        static_cast<std::size_t>(j) >= sol.pool_x[k].size())
      return not_available(m, id);
    return out.d = sol.pool_x[k][j], 0;
  }
  if (id == kA_KappaExact) return basis_kappa_exact(m, out.d);  // worked out when read
  // A negative index means a model attribute here, since read_attr rejects negative indices for
  // element attributes. Callers reading a model attribute must pass one.
  if (j < 0) {
    // Clearing the callback makes it run once per solution. The call goes through m->sol because
    // sol is a const view of the same object, so the map lookups below see whatever the callback
    // stored.
    if (sol.kappa && id == kA_Kappa) {
      m->sol.kappa(m, m->sol);  // reads hold the model's lock
      m->sol.kappa = nullptr;
    }
    // Tests a range of ids, so the violation attributes must stay contiguous between MaxVio and
    // IntVioSum. The first read of one of them runs the callback that serves the whole group.
    if (sol.quality && id >= kA_MaxVio && id <= kA_IntVioSum) {
      m->sol.quality(m, m->sol);  // reads hold the model's lock
      m->sol.quality = nullptr;
    }
    if (auto it = sol.model_dbl.find(id); it != sol.model_dbl.end()) return out.d = it->second, 0;
    if (auto it = sol.model_int.find(id); it != sol.model_int.end()) return out.i = it->second, 0;
    return not_available(m, id);
  }
  // Has to run before the element lookups below, which would otherwise miss results that are still
  // pending.
  if (sol.sensitivity && is_sensitivity(id)) {
    m->sol.sensitivity(m, m->sol);  // reads hold the model's lock
    m->sol.sensitivity = nullptr;
  }
  if (sol.prestat && id == kA_VarPreStat) {
    m->sol.prestat(m, m->sol);  // reads hold the model's lock
    m->sol.prestat = nullptr;
  }
  // The length is checked along with the key, so a vector too short for j leads on to the integer
  // map and then to the "not available" error.
  if (auto it = sol.elem_dbl.find(id); it != sol.elem_dbl.end() &&
      static_cast<std::size_t>(j) < it->second.size())
    return out.d = it->second[j], 0;
  if (auto it = sol.elem_int.find(id); it != sol.elem_int.end() &&
      static_cast<std::size_t>(j) < it->second.size())
    return out.i = it->second[j], 0;
  return not_available(m, id);
}

}  // namespace

// Resolves a name to an id and checks that the caller's way of asking fits. A negative want
// accepts every value type; element says whether the caller addresses elements or the model
// itself. On failure id may already be set, so only the return code tells whether it can be used.
int lookup_attr(VRXmodel *m, const char *name, int want, bool element, int &id) {
  if (!name) return fail(m, VRX_ERROR_NULL_ARGUMENT, "No attribute name (null pointer)");
  id = attr_find(name);
  if (id < 0)
    return fail(m, VRX_ERROR_UNKNOWN_ATTRIBUTE,
                std::string("Unknown attribute '") + name + "'");
  const AttrMeta &meta = attr_meta(id);
  if (want >= 0 && meta.vtype != want)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Attribute '") + attr_name(id) + "' is of type " +
                    vtype_word(meta.vtype) + ", not " + vtype_word(want));
  // Must precede the element test: a batch attribute is not a model attribute either, so an
  // element call would otherwise accept it.
  if (meta.otype == kBatch)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Attribute '") + attr_name(id) +
                    "' belongs to a batch job, not to a model");
  // Both sides are booleans, so one comparison catches a model attribute read by index and an
  // element attribute read without one.
  if (element != (meta.otype != kModel))
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Attribute '") + attr_name(id) + "' is a " +
                    kind_word(meta.otype) + " attribute" +
                    (element ? ", not an element attribute" : "; give element indices"));
  return 0;
}

// The size as of the last update, which is the limit for reading.
int committed_count(const VRXmodel *m, int otype) {
  switch (otype) {
    case kVar: return m->n.vars;
    case kConstr: return m->n.rows;
    case kSos: return m->n.sos;
    case kQConstr: return m->n.qrows;
    case kGen: return m->n.gens;
    default: return 0;
  }
}

// The size of the store's own vectors, which also takes in elements added since the last update.
// With 5 committed variables and 7 in the store, variable 6 can be written but not yet read.
int inforce_count(const VRXmodel *m, int otype) {
  switch (otype) {
    case kVar: return static_cast<int>(m->s.lb.size());
    case kConstr: return static_cast<int>(m->s.rows.size());
    case kSos: return static_cast<int>(m->s.sos.size());
    case kQConstr: return static_cast<int>(m->s.qrows.size());
    case kGen: return static_cast<int>(m->s.gens.size());
    default: return 0;
  }
}

namespace {
int selector(VRXmodel *m, const char *param, int count, int &sel) {
  sel = int_param(m->env, param);
  // Index 0 is accepted even when count is 0, so the main objective can always be selected. With a
  // count of 3 the valid numbers are 0 to 2.
  if (sel < 0 || sel >= std::max(count, 1))
    return fail(m, VRX_ERROR_VALUE_OUT_OF_RANGE,
                std::string(param) + " " + std::to_string(sel) +
                    " is out of range (" + std::to_string(count) + " available)");
  return 0;
}
}  // namespace

// A read is checked against the count in force, a write against a NumObj still waiting in the
// queue if there is one; a negative pending count means none is. After queueing NumObj = 3,
// objective 2 can be written before the update.
int objective_number(VRXmodel *m, bool reading, int &sel) {
  int count = (reading || m->p.numobj < 0) ? m->s.numobj : m->p.numobj;
  return selector(m, "ObjNumber", count, sel);
}

int scenario_number(VRXmodel *m, bool reading, int &sel) {
  int count = (reading || m->p.numscen < 0) ? static_cast<int>(m->s.scen.size())
                                            : m->p.numscen;
  // Needed because selector would accept number 0 for an empty list, and the readers would then
  // index s.scen[0].
  if (count == 0)
    return fail(m, VRX_ERROR_VALUE_OUT_OF_RANGE, "The model has no scenarios");
  return selector(m, "ScenarioNumber", count, sel);
}

// Entry point for reads: validates the index against the committed counts, then dispatches on
// where the attribute's value comes from. The helpers it calls rely on this check and index the
// store directly.
int read_attr(VRXmodel *m, int id, int idx, AttrValue &out) {
  const AttrMeta &meta = attr_meta(id);
  if (meta.otype != kModel) {
    const int n = committed_count(m, meta.otype);
    // An element added since the last update has no values to read yet:
    // a solution value is simply not there, any other value comes with
    // the update.
    if (idx >= n && idx < inforce_count(m, meta.otype)) {
      if (meta.source == AttrSource::kSolution) return not_available(m, id);
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string("Unable to retrieve attribute '") + attr_name(id) + "' of " +
                      kind_word(meta.otype) + " " + std::to_string(idx) +
                      ": it was added after the last update (" + std::to_string(n) +
                      " at the last update)");
    }
    // Reached for negative indices and for those beyond even the newly added elements.
    if (idx < 0 || idx >= n)
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string("Index ") + std::to_string(idx) + " out of range for " +
                      kind_word(meta.otype) + " attribute '" + attr_name(id) +
                      "' (" + std::to_string(n) + " at the last update)");
  }
  switch (meta.source) {
    case AttrSource::kSolution: return solution_value(m, id, idx, out);
    case AttrSource::kComputed:
      return meta.otype == kModel ? computed_model_attr(m, id, out)
                                  : core_element(m, id, idx, out);
    case AttrSource::kCore:
      return meta.otype == kModel ? core_model(m, id, out)
                                  : core_element(m, id, idx, out);
    case AttrSource::kSolOrSet:
      // A value from the solve wins over one the user set. If the solution lacks it, the failure
      // is dropped and the stored column is tried instead.
      if (m->sol.present && solution_value(m, id, idx, out) == 0) return 0;
      return stored_element(m, id, idx, out);
    default: return stored_element(m, id, idx, out);
  }
}

}  // namespace vrx
