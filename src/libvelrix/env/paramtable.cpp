// The parameter table.  The names and their order come from paramnames.def
// alone: the entries below are keyed by the enumerator generated from that
// list, so a misspelt name does not compile and a name without an entry
// fails the static_assert at the end.
#include "env/paramtable.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace vrx {

namespace {

using P = ParamId;

constexpr const char *kNames[] = {
#define VRX_PARAM(name) #name,
#include "solverapi/paramnames.def"
#undef VRX_PARAM
};

constexpr int kCount = static_cast<int>(std::size(kNames));

constexpr double kInf = HUGE_VAL;  // no limit at all
constexpr double kBig = 1e100;     // the module's infinity
constexpr int kMaxInt = INT_MAX;

constexpr int kStart = kParamStartOnly;
constexpr int kSecret = kParamOpaque | kParamStartOnly;

struct Entry {
  ParamType type = ParamType::Int;
  int imin = 0, imax = 0, idef = 0;
  double dmin = 0, dmax = 0, ddef = 0;
  const char *sdef = nullptr;
  int flags = 0;
  bool set = false;
};

constexpr Entry I(int lo, int hi, int def, int flags = 0) {
  Entry e;
  e.type = ParamType::Int;
  e.imin = lo, e.imax = hi, e.idef = def, e.flags = flags, e.set = true;
  return e;
}
constexpr Entry D(double lo, double hi, double def, int flags = 0) {
  Entry e;
  e.type = ParamType::Dbl;
  e.dmin = lo, e.dmax = hi, e.ddef = def, e.flags = flags, e.set = true;
  return e;
}
constexpr Entry S(const char *def, int flags = 0) {
  Entry e;
  e.type = ParamType::Str;
  e.sdef = def, e.flags = flags, e.set = true;
  return e;
}
// A cut generator's aggressiveness: -1 automatic, 0 off, 1 conservative,
// 2 aggressive.
constexpr Entry Cut() { return I(-1, 2, -1); }

constexpr std::array<Entry, kCount> make_entries() {
  std::array<Entry, kCount> t{};
  auto at = [&t](P p) -> Entry & { return t[static_cast<int>(p)]; };
  // Termination
  at(P::BarIterLimit) = I(0, 2000000000, 1000);
  at(P::Cutoff) = D(-kInf, kInf, kInf);
  at(P::IterationLimit) = D(0, kInf, kInf);
  at(P::MemLimit) = D(0, kInf, kInf);
  at(P::NodeLimit) = D(0, kInf, kInf);
  at(P::SoftMemLimit) = D(0, kInf, kInf);
  at(P::SolutionLimit) = I(1, 2000000000, 2000000000);
  at(P::TimeLimit) = D(0, kInf, kInf);
  at(P::WorkLimit) = D(0, kInf, kInf);
  at(P::BestObjStop) = D(-kBig, kBig, -kBig);
  at(P::BestBdStop) = D(-kBig, kBig, kBig);
  // Tolerances
  at(P::BarConvTol) = D(0, 1, 1e-8);
  at(P::BarQCPConvTol) = D(0, 1, 1e-6);
  at(P::FeasibilityTol) = D(1e-9, 1e-2, 1e-6);
  at(P::IntFeasTol) = D(1e-9, 1e-1, 1e-5);
  at(P::MarkowitzTol) = D(1e-4, 0.999, 0.0078125);
  at(P::MIPGap) = D(0, kInf, 1e-4);
  at(P::MIPGapAbs) = D(0, kInf, 1e-10);
  at(P::OptimalityTol) = D(1e-9, 1e-2, 1e-6);
  at(P::PSDTol) = D(0, kInf, 1e-6);
  // Simplex
  at(P::InfUnbdInfo) = I(0, 1, 0);
  at(P::LPWarmStart) = I(0, 2, 1);
  at(P::NetworkAlg) = I(-1, 1, -1);
  at(P::NormAdjust) = I(-1, 3, -1);
  at(P::ObjScale) = D(-1, kInf, 0);
  at(P::PerturbValue) = D(0, kInf, 0.0002);
  at(P::Quad) = I(-1, 1, -1);
  at(P::ScaleFlag) = I(-1, 3, -1);
  at(P::Sifting) = I(-1, 2, -1);
  at(P::SiftMethod) = I(-1, 2, -1);
  at(P::SimplexPricing) = I(-1, 3, -1);
  at(P::SolutionTarget) = I(-1, 1, -1);
  // Barrier
  at(P::BarCorrectors) = I(-1, kMaxInt, -1);
  at(P::BarHomogeneous) = I(-1, 1, -1);
  at(P::BarOrder) = I(-1, 1, -1);
  at(P::Crossover) = I(-1, 4, -1);
  at(P::CrossoverBasis) = I(0, 1, 0);
  at(P::QCPDual) = I(0, 1, 0);
  // MIP
  at(P::BranchDir) = I(-1, 1, 0);
  at(P::DegenMoves) = I(-1, kMaxInt, -1);
  at(P::ConcurrentJobs) = I(0, kMaxInt, 0);
  at(P::ConcurrentMIP) = I(1, 64, 1);
  at(P::Disconnected) = I(-1, 2, -1);
  at(P::DistributedMIPJobs) = I(0, kMaxInt, 0);
  at(P::Heuristics) = D(0, 1, 0.05);
  at(P::ImproveStartGap) = D(0, kInf, 0);
  at(P::ImproveStartNodes) = D(0, kInf, kInf);
  at(P::ImproveStartTime) = D(0, kInf, kInf);
  at(P::MinRelNodes) = I(-1, kMaxInt, -1);
  at(P::MIPFocus) = I(0, 3, 0);
  at(P::MIQCPMethod) = I(-1, 1, -1);
  at(P::NLPHeur) = I(0, 1, 1);
  at(P::NodefileDir) = S(".");
  at(P::NodefileStart) = D(0, kInf, kInf);
  at(P::NodeMethod) = I(-1, 2, -1);
  at(P::NonConvex) = I(-1, 2, -1);
  at(P::NoRelHeurTime) = D(0, kInf, 0);
  at(P::NoRelHeurWork) = D(0, kInf, 0);
  at(P::OBBT) = I(-1, 3, -1);
  at(P::PartitionPlace) = I(0, 31, 15);
  at(P::PumpPasses) = I(-1, kMaxInt, -1);
  at(P::RINS) = I(-1, kMaxInt, -1);
  at(P::SolFiles) = S("");
  // Selectors of which solution, objective, scenario or start a query or a
  // write refers to: not solver settings, so never in a change list.
  at(P::SolutionNumber) = I(0, kMaxInt, 0, kParamSilent);
  at(P::SubMIPNodes) = I(-1, kMaxInt, 500);
  at(P::Symmetry) = I(-1, 2, -1);
  at(P::VarBranch) = I(-1, 3, -1);
  at(P::ZeroObjNodes) = I(-1, kMaxInt, -1);
  // Tuning
  at(P::TuneCriterion) = I(-1, 3, -1);
  at(P::TuneJobs) = I(-1, kMaxInt, 0);
  at(P::TuneDynamicJobs) = I(-1, kMaxInt, 0);
  at(P::TuneMetric) = I(-1, 1, -1);
  at(P::TuneOutput) = I(0, 3, 2);
  at(P::TuneResults) = I(-1, kMaxInt, -1);
  at(P::TuneTimeLimit) = D(-1, kInf, -1);
  at(P::TuneTrials) = I(1, kMaxInt, 3);
  at(P::TuneCleanup) = D(0, 1, 0);
  at(P::TuneTargetMIPGap) = D(0, kInf, 0);
  at(P::TuneTargetTime) = D(0, kInf, 0.005);
  // Solution pool
  at(P::PoolSearchMode) = I(0, 2, 0);
  at(P::PoolSolutions) = I(1, 2000000000, 10);
  at(P::PoolGap) = D(0, kInf, kInf);
  at(P::PoolGapAbs) = D(0, kInf, kInf);
  // MIP cuts
  at(P::BQPCuts) = Cut();
  at(P::Cuts) = I(-1, 3, -1);
  at(P::CliqueCuts) = Cut();
  at(P::CoverCuts) = Cut();
  at(P::FlowCoverCuts) = Cut();
  at(P::FlowPathCuts) = Cut();
  at(P::GUBCoverCuts) = Cut();
  at(P::ImpliedCuts) = Cut();
  at(P::InfProofCuts) = Cut();
  at(P::MIPSepCuts) = Cut();
  at(P::MIRCuts) = Cut();
  at(P::ModKCuts) = Cut();
  at(P::NetworkCuts) = Cut();
  at(P::ProjImpliedCuts) = Cut();
  at(P::PSDCuts) = Cut();
  at(P::LiftProjectCuts) = Cut();
  at(P::MixingCuts) = Cut();
  at(P::RelaxLiftCuts) = Cut();
  at(P::RLTCuts) = Cut();
  at(P::StrongCGCuts) = Cut();
  at(P::SubMIPCuts) = Cut();
  at(P::ZeroHalfCuts) = Cut();
  at(P::CutAggPasses) = I(-1, kMaxInt, -1);
  at(P::CutPasses) = I(-1, kMaxInt, -1);
  at(P::GomoryPasses) = I(-1, kMaxInt, -1);
  // Distributed and remote solving: the connection settings are read when
  // the environment starts, so they can only be set before.
  at(P::WorkerPassword) = S("", kParamOpaque);
  at(P::WorkerPool) = S("");
  at(P::ComputeServer) = S("", kStart);
  at(P::ServerPassword) = S("", kSecret);
  at(P::ServerTimeout) = I(-1, kMaxInt, 60, kStart);
  at(P::CSRouter) = S("", kStart);
  at(P::CSGroup) = S("", kStart);
  at(P::CSPriority) = I(-100, 100, 0, kStart);
  at(P::CSQueueTimeout) = D(-1, kInf, -1, kStart);
  at(P::CSTLSInsecure) = I(0, 1, 0, kStart);
  at(P::CSAppName) = S("", kStart);
  at(P::CSClientLog) = I(0, 3, 0, kStart);
  at(P::CSIdleTimeout) = I(-1, kMaxInt, -1, kStart);
  at(P::CloudHost) = S("", kStart);
  at(P::JobID) = S("", kStart);
  at(P::CSAPIAccessID) = S("", kSecret);
  at(P::CSAPISecret) = S("", kSecret);
  at(P::CSAuthToken) = S("", kSecret);
  at(P::CSBatchMode) = I(0, 1, 0, kStart);
  at(P::CSManager) = S("", kStart);
  at(P::UserName) = S("", kStart);
  // Other
  at(P::AggFill) = I(-1, kMaxInt, -1);
  at(P::Aggregate) = I(0, 2, 1);
  at(P::DisplayInterval) = I(1, kMaxInt, 5);
  at(P::DualReductions) = I(0, 1, 1);
  at(P::FeasRelaxBigM) = D(0, kInf, 1e6);
  at(P::FuncMaxVal) = D(0, kInf, 1e6);
  at(P::FuncNonlinear) = I(-1, 1, -1);
  at(P::FuncPieceError) = D(1e-5, 1e6, 1e-3);
  at(P::FuncPieceLength) = D(1e-5, 1e6, 1e-2);
  at(P::FuncPieceRatio) = D(-1, 1, -1);
  at(P::FuncPieces) = I(-2, 2000000000, 0);
  at(P::IISMethod) = I(-1, 3, -1);
  at(P::IntegralityFocus) = I(0, 1, 0);
  at(P::JSONSolDetail) = I(0, 1, 0);
  at(P::LazyConstraints) = I(0, 1, 0);
  at(P::LogFile) = S("");
  at(P::LogToConsole) = I(0, 1, 1);
  at(P::Method) = I(-1, 6, -1);
  at(P::ConcurrentMethod) = I(-1, 3, -1);
  at(P::NumericFocus) = I(0, 3, 0);
  at(P::MultiObjMethod) = I(-1, 2, -1);
  at(P::MultiObjPre) = I(-1, 2, -1);
  at(P::IgnoreNames) = I(0, 1, 0);
  at(P::ObjNumber) = I(0, kMaxInt, 0, kParamSilent);
  at(P::OutputFlag) = I(0, 1, 1);
  at(P::PreCrush) = I(0, 1, 0);
  at(P::PreDepRow) = I(-1, 1, -1);
  at(P::PreDual) = I(-1, 2, -1);
  at(P::PrePasses) = I(-1, kMaxInt, -1);
  at(P::PreQLinearize) = I(-1, 2, -1);
  at(P::Presolve) = I(-1, 2, -1);
  at(P::PreSOS1BigM) = D(-1, 1e10, -1);
  at(P::PreSOS1Encoding) = I(-1, 3, -1);
  at(P::PreSOS2BigM) = D(-1, 1e10, -1);
  at(P::PreSOS2Encoding) = I(-1, 3, -1);
  at(P::PreSparsify) = I(-1, 2, -1);
  at(P::PreMIQCPForm) = I(-1, 2, -1);
  at(P::Record) = I(0, 1, 0);
  at(P::ResultFile) = S("");
  at(P::ScenarioNumber) = I(0, kMaxInt, 0, kParamSilent);
  at(P::Seed) = I(0, kMaxInt, 0);
  at(P::StartNodeLimit) = I(-3, kMaxInt, -1);
  at(P::StartNumber) = I(-1, kMaxInt, 0, kParamSilent);
  at(P::Threads) = I(0, 1024, 0);
  at(P::UpdateMode) = I(0, 1, 1);
  return t;
}

constexpr std::array<Entry, kCount> kEntries = make_entries();

constexpr bool every_entry_set() {
  for (const Entry &e : kEntries) {
    if (!e.set) return false;
    if (e.type == ParamType::Int && !(e.imin <= e.idef && e.idef <= e.imax)) return false;
    if (e.type == ParamType::Dbl && !(e.dmin <= e.ddef && e.ddef <= e.dmax)) return false;
  }
  return true;
}
static_assert(every_entry_set(),
              "every parameter of paramnames.def needs an entry with its default in range");

std::array<ParamSpec, kCount> make_specs() {
  std::array<ParamSpec, kCount> s{};
  for (int i = 0; i < kCount; ++i) {
    const Entry &e = kEntries[i];
    s[i] = ParamSpec{kNames[i], e.type, e.imin, e.imax, e.idef,
                     e.dmin,    e.dmax, e.ddef, e.sdef ? e.sdef : "", e.flags};
  }
  return s;
}

const std::array<ParamSpec, kCount> &specs() {
  static const std::array<ParamSpec, kCount> table = make_specs();
  return table;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compared and hashed without letter case and without a copy.
struct NoCaseHash {
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h;
  }
};
struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  }
};

const std::unordered_map<std::string_view, int, NoCaseHash, NoCaseEqual> &index_by_name() {
  static const std::unordered_map<std::string_view, int, NoCaseHash, NoCaseEqual> map = [] {
    std::unordered_map<std::string_view, int, NoCaseHash, NoCaseEqual> m;
    for (int i = 0; i < kCount; ++i) m.emplace(kNames[i], i);
    return m;
  }();
  return map;
}

}  // namespace

int param_count() { return kCount; }

const ParamSpec &param_spec(int index) { return specs()[index]; }

int param_index(const char *name) {
  if (!name) return -1;
  const auto &map = index_by_name();
  auto it = map.find(std::string_view(name));
  return it == map.end() ? -1 : it->second;
}

}  // namespace vrx
