// The attribute table, built at compile time over the ids of attrnames.def;
// a static_assert proves that every name got a classification.
#include "store/attr_table.hpp"

#include <array>
#include <cctype>
#include <string>
#include <unordered_map>

namespace vrx {
namespace {

using S = AttrSource;
using Table = std::array<AttrMeta, kAttrCount>;

// An entry is written whole, so a second put on the same id silently replaces the first. The table
// is evaluated at compile time, so an id outside it stops the build instead of writing past the
// array.
constexpr void put(Table &t, int id, int vt, int ot, bool set, S src,
                   double ddef = 0.0, int idef = 0) {
  t[id] = AttrMeta{vt, ot, set, src, ddef, idef};
}

// Model quality figures: every *Index is an int, every other a double.
constexpr int kQualityFirst = kA_MaxVio, kQualityLast = kA_IntVioSum;
// Decides int or double for the quality range filled in build(). A new int figure inside that
// range must be added here too; otherwise it gets typed as double, and all_classified() still
// passes because a type was set.
constexpr bool is_quality_index(int id) {
  return id == kA_BoundVioIndex || id == kA_BoundSVioIndex ||
         id == kA_ConstrVioIndex || id == kA_ConstrSVioIndex ||
         id == kA_ConstrResidualIndex || id == kA_ConstrSResidualIndex ||
         id == kA_DualVioIndex || id == kA_DualSVioIndex ||
         id == kA_DualResidualIndex || id == kA_DualSResidualIndex ||
         id == kA_ComplVioIndex || id == kA_IntVioIndex;
}

// Starts from entries that are all kUnset with types -1, then overwrites them group by group. An
// id that no put reaches keeps those marks, which is what all_classified() looks for.
constexpr Table build() {
  Table t{};
  // model: sizes and flags derived from the store
  for (int id : {kA_NumConstrs, kA_NumVars, kA_NumSOS, kA_NumQConstrs,
                 kA_NumGenConstrs, kA_NumNZs, kA_NumQNZs, kA_NumQCNZs,
                 kA_NumIntVars, kA_NumBinVars, kA_NumPWLObjVars, kA_IsMIP,
                 kA_IsQP, kA_IsQCP, kA_IsMultiObj, kA_Fingerprint, kA_NumStart,
                 kA_Status, kA_SolCount, kA_TuneResultCount})
    put(t, id, kInt, kModel, false, S::kComputed);
  // Kept out of the int loop above because its value type is double.
  put(t, kA_DNumNZs, kDbl, kModel, false, S::kComputed);
  for (int id : {kA_MaxCoeff, kA_MinCoeff, kA_MaxBound, kA_MinBound,
                 kA_MaxObjCoeff, kA_MinObjCoeff, kA_MaxRHS, kA_MinRHS,
                 kA_MaxQCRHS, kA_MinQCRHS, kA_MaxQCCoeff, kA_MinQCCoeff,
                 kA_MaxQCLCoeff, kA_MinQCLCoeff, kA_MaxQObjCoeff,
                 kA_MinQObjCoeff})
    put(t, id, kDbl, kModel, false, S::kComputed);
  // These model entries are settable fields of the store, unlike the derived figures above, which
  // are read-only.
  put(t, kA_ModelName, kStr, kModel, true, S::kCore);
  put(t, kA_ModelSense, kInt, kModel, true, S::kCore);
  put(t, kA_ObjCon, kDbl, kModel, true, S::kCore);
  put(t, kA_NumObj, kInt, kModel, true, S::kCore);
  put(t, kA_NumScenarios, kInt, kModel, true, S::kCore);
  // model: results of a solve
  for (int id : {kA_Kappa, kA_KappaExact, kA_ObjVal, kA_ObjBound, kA_ObjBoundC,
                 kA_PoolObjBound, kA_PoolObjVal, kA_MIPGap, kA_Runtime, kA_Work,
                 kA_IterCount, kA_NodeCount, kA_FarkasProof})
    put(t, id, kDbl, kModel, false, S::kSolution);
  for (int id : {kA_IISMinimal, kA_BarIterCount, kA_ConcurrentWinMethod})
    put(t, id, kInt, kModel, false, S::kSolution);
  // Walks ids rather than names, so it relies on the quality names standing together in
  // attrnames.def, from MaxVio to IntVioSum. A name inserted between those two is classified here
  // as a read-only model result without being listed.
  for (int id = kQualityFirst; id <= kQualityLast; ++id)
    put(t, id, is_quality_index(id) ? kInt : kDbl, kModel, false,
        S::kSolution);
  // variables
  for (int id : {kA_LB, kA_UB, kA_Obj}) put(t, id, kDbl, kVar, true, S::kCore);
  put(t, kA_VType, kChar, kVar, true, S::kCore);
  put(t, kA_VarName, kStr, kVar, true, S::kCore);
  for (int id : {kA_X, kA_RC, kA_Xn, kA_BarX, kA_SAObjLow, kA_SAObjUp,
                 kA_SALBLow, kA_SALBUp, kA_SAUBLow, kA_SAUBUp, kA_UnbdRay})
    put(t, id, kDbl, kVar, false, S::kSolution);
  for (int id : {kA_IISLB, kA_IISUB, kA_VarPreStat})
    put(t, id, kInt, kVar, false, S::kSolution);
  // The last argument lands in ddef, the value type being double; idef stays 0.
  for (int id : {kA_Start, kA_VarHintVal, kA_PStart, kA_PreFixVal})
    put(t, id, kDbl, kVar, true, S::kStored, 1e101);
  for (int id : {kA_VarHintPri, kA_BranchPriority, kA_Partition, kA_PoolIgnore})
    put(t, id, kInt, kVar, true, S::kStored);
  // The 0.0 only fills the ddef position so that -1 can reach idef, the default that applies to an
  // int. The other Force entries below use the same form.
  for (int id : {kA_IISLBForce, kA_IISUBForce})
    put(t, id, kInt, kVar, true, S::kStored, 0.0, -1);
  // Settable, yet a solve may fill it as well, hence kSolOrSet rather than kStored or kSolution.
  put(t, kA_VBasis, kInt, kVar, true, S::kSolOrSet);
  put(t, kA_PWLObjCvx, kInt, kVar, false, S::kComputed);
  put(t, kA_VTag, kStr, kVar, true, S::kStored);
  // linear constraints
  put(t, kA_Sense, kChar, kConstr, true, S::kCore);
  put(t, kA_RHS, kDbl, kConstr, true, S::kCore);
  put(t, kA_ConstrName, kStr, kConstr, true, S::kCore);
  for (int id : {kA_Pi, kA_Slack, kA_SARHSLow, kA_SARHSUp, kA_FarkasDual})
    put(t, id, kDbl, kConstr, false, S::kSolution);
  put(t, kA_IISConstr, kInt, kConstr, false, S::kSolution);
  put(t, kA_CBasis, kInt, kConstr, true, S::kSolOrSet);
  put(t, kA_IISConstrForce, kInt, kConstr, true, S::kStored, 0.0, -1);
  put(t, kA_DStart, kDbl, kConstr, true, S::kStored, 1e101);
  put(t, kA_Lazy, kInt, kConstr, true, S::kStored);
  put(t, kA_CTag, kStr, kConstr, true, S::kStored);
  // SOS
  put(t, kA_IISSOS, kInt, kSos, false, S::kSolution);
  put(t, kA_IISSOSForce, kInt, kSos, true, S::kStored, 0.0, -1);
  // quadratic constraints
  put(t, kA_QCSense, kChar, kQConstr, true, S::kCore);
  put(t, kA_QCRHS, kDbl, kQConstr, true, S::kCore);
  put(t, kA_QCName, kStr, kQConstr, true, S::kCore);
  put(t, kA_IISQConstr, kInt, kQConstr, false, S::kSolution);
  put(t, kA_IISQConstrForce, kInt, kQConstr, true, S::kStored, 0.0, -1);
  for (int id : {kA_QCPi, kA_QCSlack})
    put(t, id, kDbl, kQConstr, false, S::kSolution);
  put(t, kA_QCTag, kStr, kQConstr, true, S::kStored);
  // general constraints
  put(t, kA_GenConstrType, kInt, kGen, false, S::kCore);
  put(t, kA_GenConstrName, kStr, kGen, true, S::kCore);
  put(t, kA_IISGenConstr, kInt, kGen, false, S::kSolution);
  put(t, kA_IISGenConstrForce, kInt, kGen, true, S::kStored, 0.0, -1);
  // For the double entries the -1.0 goes into ddef; the two int entries after them pass 0.0 first
  // so that their -1 lands in idef.
  put(t, kA_FuncPieceError, kDbl, kGen, true, S::kStored, -1.0);
  put(t, kA_FuncPieceLength, kDbl, kGen, true, S::kStored, -1.0);
  put(t, kA_FuncPieceRatio, kDbl, kGen, true, S::kStored, -1.0);
  put(t, kA_FuncPieces, kInt, kGen, true, S::kStored, 0.0, -1);
  put(t, kA_FuncNonlinear, kInt, kGen, true, S::kStored, 0.0, -1);
  // objective number ObjNumber (parameter) selects the objective
  put(t, kA_ObjN, kDbl, kVar, true, S::kCore);
  // These hold one value per objective and so belong to the model, while ObjN above holds one per
  // variable.
  for (int id : {kA_ObjNCon, kA_ObjNWeight, kA_ObjNRelTol, kA_ObjNAbsTol})
    put(t, id, kDbl, kModel, true, S::kCore);
  put(t, kA_ObjNPriority, kInt, kModel, true, S::kCore);
  put(t, kA_ObjNName, kStr, kModel, true, S::kCore);
  put(t, kA_ObjNVal, kDbl, kModel, false, S::kSolution);
  // scenario number ScenarioNumber (parameter) selects the scenario
  for (int id : {kA_ScenNLB, kA_ScenNUB, kA_ScenNObj})
    put(t, id, kDbl, kVar, true, S::kCore);
  // The object type follows the element that carries the value: bounds and objective sit on
  // variables, the right-hand side on linear constraints, the name on the model.
  put(t, kA_ScenNRHS, kDbl, kConstr, true, S::kCore);
  put(t, kA_ScenNName, kStr, kModel, true, S::kCore);
  put(t, kA_ScenNX, kDbl, kVar, false, S::kSolution);
  for (int id : {kA_ScenNObjBound, kA_ScenNObjVal})
    put(t, id, kDbl, kModel, false, S::kSolution);
  // batch jobs: read through a batch handle, never through a model
  for (int id : {kA_BatchErrorCode, kA_BatchStatus})
    put(t, id, kInt, kBatch, false, S::kSolution);
  for (int id : {kA_BatchErrorMessage, kA_BatchID})
    put(t, id, kStr, kBatch, false, S::kSolution);
  return t;
}

// Being constexpr, the table exists before any code runs, so lookups do not depend on the order of
// static initialisation.
constexpr Table kTable = build();

// Catches an id that was left out, not one that was classified wrongly or twice.
constexpr bool all_classified() {
  for (const AttrMeta &m : kTable)
    if (m.source == S::kUnset || m.vtype < 0 || m.otype < 0) return false;
  return true;
}
static_assert(all_classified(), "an attribute of attrnames.def has no entry");

// Expands the same list as the AttrId enum, so kNames[i] is the spelling of the id with value i.
// Both must keep including the same file for that to hold.
const char *const kNames[] = {
#define VRX_ATTR(N) #N,
#include "solverapi/attrnames.def"
#undef VRX_ATTR
};
// The array takes its size from the list, so this ties it to kAttrCount, the bound attr_name() and
// attr_find() use when they index it.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kAttrCount);

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string lower(const char *s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int attr_count() { return kAttrCount; }

// Gives null for an id out of range, including the -1 that attr_find() returns for an unknown
// name. The pointer refers to a string literal, so the caller must not free it.
const char *attr_name(int id) {
  return (id >= 0 && id < kAttrCount) ? kNames[id] : nullptr;
}

// The id is not checked here: it must lie in 0 to kAttrCount - 1, so test the result of
// attr_find() for -1 first.
const AttrMeta &attr_meta(int id) { return kTable[id]; }

// The index is built on the first call and only read afterwards; C++ guarantees that concurrent
// first calls initialise it once. Keys are lower case, and the argument is folded the same way
// before the search.
int attr_find(const char *name) {
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> m;
    // emplace keeps an existing key, so if two names differed only in case the lower id would win.
    for (int i = 0; i < kAttrCount; ++i) m.emplace(lower(kNames[i]), i);
    return m;
  }();
  // Must come before lower(), since building a std::string from null is undefined.
  if (!name) return -1;
  auto it = index.find(lower(name));
  return it == index.end() ? -1 : it->second;
}

}  // namespace vrx
