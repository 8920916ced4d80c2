// Writing attribute values: checked at the call, applied at the update.
#include <string>

#include "attr/attr_access.hpp"

namespace vrx {
namespace {

// Returns the error code from fail, so a check can reject a value and leave in a single statement.
int refuse(VRXmodel *m, int id, const std::string &why) {
  return fail(m, VRX_ERROR_INVALID_ARGUMENT,
              std::string("Invalid value for attribute '") + attr_name(id) +
                  "': " + why);
}

bool one_of(int v, std::initializer_list<int> ok) {
  for (int x : ok)
    if (v == x) return true;
  return false;
}

// Null means the attribute is not a name; apply_attr_change then goes on to the optional columns.
NameColumn *names_of(VRXmodel *m, int id) {
  switch (id) {
    case kA_VarName: return &m->s.varnames;
    case kA_ConstrName: return &m->s.rownames;
    case kA_QCName: return &m->s.qnames;
    case kA_GenConstrName: return &m->s.gennames;
    default: return nullptr;
  }
}

// Writing kUndef removes the override instead of storing it, which matches scen_value: a missing
// key reads back as kUndef.
void set_scen(std::unordered_map<int, double> &mp, int j, double v) {
  if (v == kUndef) {
    mp.erase(j);
  } else {
    mp[j] = v;
  }
}

}  // namespace

// Checks everything that can be judged at the call and changes nothing in the model. It has to
// succeed before queue_write, which repeats none of these tests, and before apply_attr_change,
// which indexes the store unchecked.
int check_write(VRXmodel *m, int id, int idx, const AttrValue &v) {
  const AttrMeta &meta = attr_meta(id);
  if (!meta.settable)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                std::string("Attribute '") + attr_name(id) + "' cannot be set");
  if (meta.otype != kModel) {
    // Uses the in-force count, so elements added since the last update can already be written
    // although they cannot yet be read.
    const int n = inforce_count(m, meta.otype);
    if (idx < 0 || idx >= n)
      return fail(m, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  std::string("Index ") + std::to_string(idx) +
                      " out of range for attribute '" + attr_name(id) + "'");
  }
  // Comes before the per-attribute cases, so it covers every double attribute, including those
  // without a case of their own.
  if (meta.vtype == kDbl && bad_number(v.d)) return refuse(m, id, "NaN");
  if ((id == kA_Obj || id == kA_ObjN) && bad_coefficient(v.d))
    return refuse(m, id, "infinite objective coefficient");
  int sel = 0;
  switch (id) {
    case kA_VType:
      if (!valid_vtype(v.c)) return refuse(m, id, "type must be C, B, I, S or N");
      break;
    case kA_Sense: case kA_QCSense:
      if (!valid_sense(v.c)) return refuse(m, id, "sense must be <, > or =");
      break;
    case kA_ModelSense:
      if (v.i != 1 && v.i != -1) return refuse(m, id, "1 (minimize) or -1 (maximize)");
      break;
    case kA_NumObj: case kA_NumScenarios:
      if (v.i < 0) return refuse(m, id, "negative count");
      // The upper limit bounds the records that applying the change will allocate, and it is
      // refused here, before anything is queued.
      if (v.i > (id == kA_NumObj ? kMaxObjectives : kMaxScenarios))
        return fail(m, VRX_ERROR_VALUE_OUT_OF_RANGE,
                    std::string("Value ") + std::to_string(v.i) + " for attribute '" +
                        attr_name(id) + "' is above its limit of " +
                        std::to_string(id == kA_NumObj ? kMaxObjectives : kMaxScenarios));
      break;
    case kA_VBasis:
      if (!one_of(v.i, {0, -1, -2, -3})) return refuse(m, id, "0, -1, -2 or -3");
      break;
    case kA_CBasis:
      if (!one_of(v.i, {0, -1})) return refuse(m, id, "0 or -1");
      break;
    case kA_IISLBForce: case kA_IISUBForce: case kA_IISConstrForce:
    case kA_IISSOSForce: case kA_IISQConstrForce: case kA_IISGenConstrForce:
      if (!one_of(v.i, {-1, 0, 1})) return refuse(m, id, "-1, 0 or 1");
      break;
    case kA_Lazy:
      if (!one_of(v.i, {-1, 0, 1, 2, 3})) return refuse(m, id, "-1 to 3");
      break;
    case kA_ObjN: case kA_ObjNCon: case kA_ObjNPriority: case kA_ObjNWeight:
    case kA_ObjNRelTol: case kA_ObjNAbsTol: case kA_ObjNName:
      // The value itself was checked above where needed; what remains is that ObjNumber selects an
      // objective within the count in force or the pending one.
      return objective_number(m, false, sel);
    case kA_ScenNLB: case kA_ScenNUB: case kA_ScenNObj: case kA_ScenNRHS:
    case kA_ScenNName:
      return scenario_number(m, false, sel);
    default: break;
  }
  return 0;
}

// Turns a checked write into a Change record and leaves the store alone. Only the bookkeeping in
// m->p moves: the queued strings and the pending counts.
void queue_write(VRXmodel *m, int id, int idx, const AttrValue &v) {
  const AttrMeta &meta = attr_meta(id);
  const bool model = meta.otype == kModel;
  Change c{};
  c.attr = id;
  c.index = idx;
  switch (meta.vtype) {
    case kDbl: c.op = model ? Change::kModelDbl : Change::kAttrDbl; c.dval = v.d; break;
    case kInt: c.op = model ? Change::kModelInt : Change::kAttrInt; c.ival = v.i; break;
    case kChar: c.op = Change::kAttrChar; c.cval = v.c; break;
    default:
      c.op = model ? Change::kModelStr : Change::kAttrStr;
      // A Change holds no string, so the text goes into m->p.strs and ival keeps its position. The
      // index is taken before the push, which makes it the new entry's slot; strs must keep its
      // order until the change is applied.
      c.ival = static_cast<int>(m->p.strs.size());
      m->p.strs.push_back(v.s);
      break;
  }
  int sel = 0;
  // Relies on the ids from ObjNCon to ObjNName being contiguous; ObjN lies outside that range and
  // is tested by name.
  if (id == kA_ObjN || (id >= kA_ObjNCon && id <= kA_ObjNName)) {
    objective_number(m, false, sel);
  } else if (id >= kA_ScenNLB && id <= kA_ScenNName) {
    scenario_number(m, false, sel);
  }
  // The selection is frozen into the change, so setting ObjNumber or ScenarioNumber to something
  // else before the update does not redirect writes already queued. It stays 0 for attributes that
  // use neither.
  c.sel = sel;
  // Recorded at once so that later calls to objective_number for writing see the new count before
  // the update.
  if (id == kA_NumObj) m->p.numobj = v.i;
  if (id == kA_NumScenarios) m->p.numscen = v.i;
  queue(m, c);
}

// Carries out one queued change. Attributes with a field of their own are handled in the switch,
// names go to their name column, and everything else lands in an optional column that
// stored_element reads.
void apply_attr_change(VRXmodel *m, const Change &c) {
  Store &s = m->s;
  const int id = c.attr, j = c.index;
  // Only string changes use ival as a position in strs; for an integer change it is the value
  // itself, so the operation has to be tested first.
  const std::string *str =
      (c.op == Change::kAttrStr || c.op == Change::kModelStr) ? &m->p.strs[c.ival] : nullptr;
  // Returns null for objective 0, which has no record in objn. For others it grows the list and
  // the count together: selecting 2 gives at least two records and a count of at least 3, as
  // readers index objn[sel - 1]. The pointer is valid only until objn is resized again.
  auto objective = [&](int sel) -> ObjectiveN * {
    if (sel == 0) return nullptr;
    if (s.objn.size() < static_cast<std::size_t>(sel)) s.objn.resize(sel);
    if (s.numobj < sel + 1) s.numobj = sel + 1;
    return &s.objn[sel - 1];
  };
  // Grows the list when needed, so the returned reference exists even if the list is shorter than
  // the selected number.
  auto scenario = [&](int sel) -> Scenario & {
    if (s.scen.size() <= static_cast<std::size_t>(sel)) s.scen.resize(sel + 1);
    return s.scen[sel];
  };
  switch (id) {
    case kA_LB: s.lb[j] = norm_bound(c.dval); return;
    case kA_UB: s.ub[j] = norm_bound(c.dval); return;
    case kA_Obj: s.obj[j] = c.dval; return;
    case kA_VType: s.vtype[j] = c.cval; return;
    case kA_Sense:
      s.sense[j] = c.cval;
      s.rangelo[j] = -kInf;  // a sense makes a two-sided row one-sided
      return;
    case kA_RHS: s.rhs[j] = norm_bound(c.dval); return;
    case kA_QCSense: s.qrows[j].sense = c.cval; return;
    case kA_QCRHS: s.qrows[j].rhs = norm_bound(c.dval); return;
    case kA_ObjN:
      if (ObjectiveN *o = objective(c.sel)) {
        // The vector is sized to all variables on the first write that does not fit, with zeros
        // for the untouched ones, so a single coefficient can be set at any position.
        if (o->coef.size() <= static_cast<std::size_t>(j)) o->coef.resize(s.lb.size(), 0.0);
        o->coef[j] = c.dval;
      } else {
        s.obj[j] = c.dval;
      }
      return;
    case kA_ScenNLB: set_scen(scenario(c.sel).lb, j, c.dval); return;
    case kA_ScenNUB: set_scen(scenario(c.sel).ub, j, c.dval); return;
    case kA_ScenNObj: set_scen(scenario(c.sel).obj, j, c.dval); return;
    case kA_ScenNRHS: set_scen(scenario(c.sel).rhs, j, c.dval); return;
    case kA_ModelName: s.modelname = *str; return;
    case kA_ModelSense: s.modelsense = c.ival; return;
    case kA_ObjCon: s.objcon = c.dval; return;
    case kA_NumObj:  // the records first: a failure leaves the count as it was
      // Objective 0 needs no record, so 3 objectives keep two entries, and a count of 1 or 0 keeps
      // none. Lowering the count discards the records past the new end.
      s.objn.resize(c.ival > 1 ? c.ival - 1 : 0);
      s.numobj = c.ival;
      return;
    // Shrinking drops the last scenarios along with their overrides; growing appends scenarios
    // with empty maps, which override nothing.
    case kA_NumScenarios: s.scen.resize(c.ival); return;
    case kA_ScenNName: scenario(c.sel).name = *str; return;
    case kA_ObjNCon:
      // For objective 0 the constant is the model's own ObjCon, so both attributes write the same
      // field, just as core_model reads it.
      if (ObjectiveN *o = objective(c.sel)) o->con = c.dval; else s.objcon = c.dval;
      return;
    case kA_ObjNPriority:
      (c.sel ? objective(c.sel)->priority : s.obj0.priority) = c.ival;
      return;
    // Objective 0 keeps its settings in obj0. Both branches are lvalues of the same type, so the
    // assignment writes into the chosen record and not into a temporary.
    case kA_ObjNWeight: (c.sel ? objective(c.sel)->weight : s.obj0.weight) = c.dval; return;
    case kA_ObjNRelTol: (c.sel ? objective(c.sel)->reltol : s.obj0.reltol) = c.dval; return;
    case kA_ObjNAbsTol: (c.sel ? objective(c.sel)->abstol : s.obj0.abstol) = c.dval; return;
    case kA_ObjNName: (c.sel ? objective(c.sel)->name : s.obj0.name) = *str; return;
    default: break;
  }
  if (NameColumn *names = names_of(m, id)) {
    names->set(j, *str);
    return;
  }
  const AttrMeta &meta = attr_meta(id);
  // The column is requested with the in-force count because check_write accepts indices up to it,
  // and the assignments below do not check j against the column's length.
  ExtraColumn &col = extras_of(m, meta.otype).get_or_make(id, inforce_count(m, meta.otype));
  switch (meta.vtype) {
    case kDbl: col.d[j] = c.dval; break;
    case kInt: col.i[j] = c.ival; break;
    case kStr: col.s[j] = *str; break;
    default: col.c[j] = c.cval; break;
  }
}

}  // namespace vrx
