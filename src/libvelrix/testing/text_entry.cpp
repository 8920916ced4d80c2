// A text entry to the solve engine, exported for tests and benchmarks only.
//
//   int vrx_engine_solve_text(const char *problem, char *result, int size)
//   void vrx_engine_terminate_test(int on)   sets / clears the terminate flag
//   int vrx_engine_running_test(void)        1 while a text solve runs
//
// Problem text: one statement per line, '#' starts a comment.  Numbers are
// C numbers; "inf" and "-inf" (and magnitudes >= 1e100) are infinite.
//   var LB UB OBJ [TYPE]         a column; TYPE C B I S N (default C)
//   row SENSE RHS [J:V ...]      a row; SENSE < > =
//   sense min|max                objective sense (default min)
//   objcon V                     objective constant
//   q I J V                      objective += V * x_I * x_J
//   sos TYPE J:W ...             SOS constraint (type 1 or 2), members with weights
//   pwl J X:Y ...                piecewise-linear objective of column J
//   objn PRIO WEIGHT RELTOL ABSTOL CONST [J:V ...]
//                                next objective of a multi-objective model
//   start J V  /  hint J V       MIP start / hint value of column J
//   qconstrs N  /  genconstrs N  counts of constraints the engine does not take
//   levelset K NAME VALUE        a setting of priority level K (0 = first solved)
//                                of a multi-objective model; the level starts
//                                from the "set" settings given before it
//   set NAME VALUE               a setting: TimeLimit, MIPGap, MIPGapAbs,
//                                Threads, Method, Presolve, Seed, SolutionLimit,
//                                NodeLimit, IterationLimit, BarIterLimit, Cutoff,
//                                BestObjStop, BestBdStop, FeasibilityTol,
//                                OptimalityTol, IntFeasTol, OutputFlag,
//                                PoolSolutions (any letter case)
//   terminate_on_log TEXT        request termination once a log line holds TEXT
//   gen KIND ...                 a general constraint (J: column indices; a
//                                column -1 stands for a deleted variable):
//     gen max R C J ...          R = max(x_J ..., C); C -inf: no constant
//     gen min R C J ...          R = min(x_J ..., C); C inf: no constant
//     gen abs R J                R = |x_J|
//     gen and R J ...  /  gen or R J ...
//     gen norm R WHICH J ...     WHICH 0, 1, 2 or inf
//     gen ind Z V SENSE RHS J:A ...   Z = V  =>  sum A x_J SENSE RHS
//     gen pwl X Y PX:PY ...      y = f(x) through the points
//     gen poly X Y C ...         y = polynomial, coefficients highest power first
//     gen exp|log|sin|cos|tan|logistic X Y
//     gen expa|loga|pow X Y A
//   each may end in name=NAME and, for the function kinds, the constraint's
//   own FuncPieces=, FuncPieceLength=, FuncPieceError=, FuncPieceRatio=,
//   FuncNonlinear= settings.  "set" also takes FuncMaxVal, FuncPieces,
//   FuncPieceLength, FuncPieceError, FuncPieceRatio and FuncNonlinear.
//
// Result text, one item per line ("name value ..."), numbers with 17 digits:
//   code C  (0, or the error code; then "error TEXT" follows)
//   status S, ismip, isqp, ismultiobj, objval, objbound, mipgap, solcount,
//   itercount, bariter, nodecount, runtime, boundvio, constrvio, intvio,
//   x ..., rc ..., pi ..., slack ..., vbasis ..., cbasis ..., objnval ...,
//   pool OBJ X... (one line per pool solution, best first),
//   log TEXT (one line per solver log line, when OutputFlag is 1).
// Returns 0 or the error code; when the result does not fit into size bytes,
// returns minus the size needed and writes nothing.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <strings.h>

#include "solve/engine.hpp"
#include "boundary/guard.hpp"
#include "solverapi/velrix_c.h"
#include "testing/velrix_test.h"

namespace {

std::atomic<bool> g_terminate{false};
std::atomic<int> g_running{0};

struct ParseError {
  std::string text;
};

double number(const std::string &tok) {
  if (tok == "inf" || tok == "+inf") return std::numeric_limits<double>::infinity();
  if (tok == "-inf") return -std::numeric_limits<double>::infinity();
  if (tok == "nan") return std::numeric_limits<double>::quiet_NaN();
  char *end = nullptr;
  const double v = std::strtod(tok.c_str(), &end);
  if (tok.empty() || *end != '\0') throw ParseError{"not a number: " + tok};
  return v;
}

int integer(const std::string &tok) { return static_cast<int>(number(tok)); }

// "J:V" pairs
void pair(const std::string &tok, double &a, double &b) {
  const size_t colon = tok.find(':');
  if (colon == std::string::npos) throw ParseError{"expected I:V, got " + tok};
  a = number(tok.substr(0, colon));
  b = number(tok.substr(colon + 1));
}

bool set_setting(vrx::SolveSettings &s, const std::string &name, double v) {
  struct D { const char *n; double vrx::SolveSettings::*f; };
  struct I { const char *n; int vrx::SolveSettings::*f; };
  static const D dbl[] = {{"TimeLimit", &vrx::SolveSettings::TimeLimit},
                          {"MIPGap", &vrx::SolveSettings::MIPGap},
                          {"MIPGapAbs", &vrx::SolveSettings::MIPGapAbs},
                          {"NodeLimit", &vrx::SolveSettings::NodeLimit},
                          {"IterationLimit", &vrx::SolveSettings::IterationLimit},
                          {"Cutoff", &vrx::SolveSettings::Cutoff},
                          {"BestObjStop", &vrx::SolveSettings::BestObjStop},
                          {"BestBdStop", &vrx::SolveSettings::BestBdStop},
                          {"FeasibilityTol", &vrx::SolveSettings::FeasibilityTol},
                          {"OptimalityTol", &vrx::SolveSettings::OptimalityTol},
                          {"IntFeasTol", &vrx::SolveSettings::IntFeasTol}};
  static const I ints[] = {{"Threads", &vrx::SolveSettings::Threads},
                           {"Method", &vrx::SolveSettings::Method},
                           {"Presolve", &vrx::SolveSettings::Presolve},
                           {"Seed", &vrx::SolveSettings::Seed},
                           {"SolutionLimit", &vrx::SolveSettings::SolutionLimit},
                           {"BarIterLimit", &vrx::SolveSettings::BarIterLimit},
                           {"OutputFlag", &vrx::SolveSettings::OutputFlag},
                           {"PoolSolutions", &vrx::SolveSettings::PoolSolutions}};
  for (const D &d : dbl)
    if (strcasecmp(d.n, name.c_str()) == 0) return s.*(d.f) = v, true;
  for (const I &i : ints)
    if (strcasecmp(i.n, name.c_str()) == 0) return s.*(i.f) = static_cast<int>(v), true;
  return false;
}

bool set_func_setting(vrx::SolveSettings &s, const std::string &name, double v) {
  const char *n = name.c_str();
  if (strcasecmp(n, "FuncMaxVal") == 0) return s.FuncMaxVal = v, true;
  if (strcasecmp(n, "FuncPieces") == 0) return s.FuncPieces = static_cast<int>(v), true;
  if (strcasecmp(n, "FuncPieceLength") == 0) return s.FuncPieceLength = v, true;
  if (strcasecmp(n, "FuncPieceError") == 0) return s.FuncPieceError = v, true;
  if (strcasecmp(n, "FuncPieceRatio") == 0) return s.FuncPieceRatio = v, true;
  if (strcasecmp(n, "FuncNonlinear") == 0) return s.FuncNonlinear = static_cast<int>(v), true;
  return false;
}

// "gen KIND ..." (see the header comment).
vrx::SolveGenConstr general_constraint(std::vector<std::string> t) {
  using namespace vrx;
  static const char *const kinds[] = {"max", "min", "abs", "and", "or", "norm", "ind", "pwl", "poly",
                                      "exp", "expa", "log", "loga", "pow", "sin", "cos", "tan",
                                      "logistic"};
  SolveGenConstr g;
  g.kind = -1;
  if (t.size() < 2) throw ParseError{"gen needs a kind"};
  for (int k = 0; k <= kGcLogistic; ++k)
    if (t[1] == kinds[k]) g.kind = k;
  if (g.kind < 0) throw ParseError{"unknown general constraint kind " + t[1]};
  // trailing KEY=VALUE settings
  while (t.size() > 2 && t.back().find('=') != std::string::npos) {
    const std::string tok = t.back();
    t.pop_back();
    const size_t eq = tok.find('=');
    const std::string key = tok.substr(0, eq), value = tok.substr(eq + 1);
    if (key == "name") g.name = value;
    else if (strcasecmp(key.c_str(), "FuncPieces") == 0) g.pieces = integer(value);
    else if (strcasecmp(key.c_str(), "FuncPieceLength") == 0) g.piece_length = number(value);
    else if (strcasecmp(key.c_str(), "FuncPieceError") == 0) g.piece_error = number(value);
    else if (strcasecmp(key.c_str(), "FuncPieceRatio") == 0) g.piece_ratio = number(value);
    else if (strcasecmp(key.c_str(), "FuncNonlinear") == 0) g.nonlinear = integer(value);
    else throw ParseError{"unknown general constraint setting " + key};
  }
  auto need = [&](size_t n) {
    if (t.size() < n) throw ParseError{"too few fields for gen " + t[1]};
  };
  auto rest_vars = [&](size_t from) {
    for (size_t i = from; i < t.size(); ++i) g.vars.push_back(integer(t[i]));
  };
  need(3);
  g.var1 = integer(t[2]);
  switch (g.kind) {
    case kGcMax:
    case kGcMin:
    case kGcNorm:
      need(4);
      g.num = number(t[3]);
      rest_vars(4);
      break;
    case kGcAbs:
      need(4);
      g.var2 = integer(t[3]);
      break;
    case kGcAnd:
    case kGcOr: rest_vars(3); break;
    case kGcIndicator:
      need(6);
      g.ival = integer(t[3]);
      g.sense = t[4][0];
      g.num = number(t[5]);
      for (size_t i = 6; i < t.size(); ++i) {
        double j, a;
        pair(t[i], j, a);
        g.vars.push_back(static_cast<int>(j));
        g.vals.push_back(a);
      }
      break;
    case kGcPwl:
      need(4);
      g.var2 = integer(t[3]);
      for (size_t i = 4; i < t.size(); ++i) {
        double x, y;
        pair(t[i], x, y);
        g.vals.push_back(x);
        g.vals2.push_back(y);
      }
      break;
    case kGcPoly:
      need(5);
      g.var2 = integer(t[3]);
      for (size_t i = 4; i < t.size(); ++i) g.vals.push_back(number(t[i]));
      break;
    case kGcExpA:
    case kGcLogA:
    case kGcPow:
      need(5);
      g.var2 = integer(t[3]);
      g.num = number(t[4]);
      break;
    default:
      need(4);
      g.var2 = integer(t[3]);
      break;
  }
  return g;
}

struct Parsed {
  vrx::SolveProblem p;
  vrx::SolveSettings s;
  std::vector<vrx::SolveSettings> levels;
  std::string terminate_on_log;
};

Parsed parse(const char *text) {
  Parsed out;
  vrx::SolveProblem &p = out.p;
  std::istringstream in(text);
  std::string line;
  std::vector<std::pair<int, double>> starts, hints;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::vector<std::string> t;
    for (std::string w; ls >> w;) t.push_back(w);
    if (t.empty()) continue;
    const std::string &k = t[0];
    auto need = [&](size_t n) {
      if (t.size() < n) throw ParseError{"too few fields: " + line};
    };
    if (k == "var") {
      need(4);
      p.lb.push_back(number(t[1]));
      p.ub.push_back(number(t[2]));
      p.obj.push_back(number(t[3]));
      p.vtype.push_back(t.size() > 4 ? t[4][0] : 'C');
    } else if (k == "row") {
      need(3);
      if (p.rstart.empty()) p.rstart.push_back(0);
      p.sense.push_back(t[1][0]);
      p.rhs.push_back(number(t[2]));
      for (size_t i = 3; i < t.size(); ++i) {
        double j, v;
        pair(t[i], j, v);
        p.rindex.push_back(static_cast<int>(j));
        p.rvalue.push_back(v);
      }
      p.rstart.push_back(static_cast<int64_t>(p.rindex.size()));
    } else if (k == "sense") {
      need(2);
      p.objsense = t[1] == "max" ? -1 : 1;
    } else if (k == "objcon") {
      need(2);
      p.objcon = number(t[1]);
    } else if (k == "q") {
      need(4);
      p.qrow.push_back(integer(t[1]));
      p.qcol.push_back(integer(t[2]));
      p.qval.push_back(number(t[3]));
    } else if (k == "sos") {
      need(2);
      vrx::SolveSOS s;
      s.type = integer(t[1]);
      for (size_t i = 2; i < t.size(); ++i) {
        double j, w;
        pair(t[i], j, w);
        s.index.push_back(static_cast<int>(j));
        s.weight.push_back(w);
      }
      p.sos.push_back(std::move(s));
    } else if (k == "pwl") {
      need(2);
      vrx::SolvePWL f;
      f.col = integer(t[1]);
      for (size_t i = 2; i < t.size(); ++i) {
        double x, y;
        pair(t[i], x, y);
        f.x.push_back(x);
        f.y.push_back(y);
      }
      p.pwl.push_back(std::move(f));
    } else if (k == "objn") {
      need(6);
      vrx::SolveObjective o;
      o.priority = integer(t[1]);
      o.weight = number(t[2]);
      o.reltol = number(t[3]);
      o.abstol = number(t[4]);
      o.constant = number(t[5]);
      for (size_t i = 6; i < t.size(); ++i) {
        double j, v;
        pair(t[i], j, v);
        o.index.push_back(static_cast<int>(j));
        o.value.push_back(v);
      }
      p.objectives.push_back(std::move(o));
    } else if (k == "start" || k == "hint") {
      need(3);
      (k == "start" ? starts : hints).emplace_back(integer(t[1]), number(t[2]));
    } else if (k == "qconstrs") {
      need(2);
      p.num_qconstrs = integer(t[1]);
    } else if (k == "genconstrs") {
      need(2);
      p.num_genconstrs = integer(t[1]);
    } else if (k == "set") {
      need(3);
      if (!set_setting(out.s, t[1], number(t[2])) && !set_func_setting(out.s, t[1], number(t[2])))
        throw ParseError{"unknown setting " + t[1]};
    } else if (k == "levelset") {
      need(4);
      const int level = integer(t[1]);
      if (level < 0 || level > 1000) throw ParseError{"bad level " + t[1]};
      while (out.levels.size() <= static_cast<size_t>(level)) out.levels.push_back(out.s);
      if (!set_setting(out.levels[level], t[2], number(t[3]))) throw ParseError{"unknown setting " + t[2]};
    } else if (k == "gen") {
      p.genconstrs.push_back(general_constraint(t));
    } else if (k == "terminate_on_log") {
      need(2);
      out.terminate_on_log = t[1];
    } else {
      throw ParseError{"unknown statement " + k};
    }
  }
  auto spread = [&](const std::vector<std::pair<int, double>> &v, std::vector<double> &dst) {
    if (v.empty()) return;
    dst.assign(p.lb.size(), vrx::kUndefined);
    for (auto &[j, x] : v) {
      if (j < 0 || static_cast<size_t>(j) >= dst.size()) throw ParseError{"start or hint for an unknown column"};
      dst[j] = x;
    }
  };
  spread(starts, p.start);
  spread(hints, p.hint);
  return out;
}

void put(std::string &out, const char *name, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %.17g", v);
  out += name;
  out += buf;
  out += '\n';
}

template <class T>
void put_list(std::string &out, const char *name, const std::vector<T> &v) {
  if (v.empty()) return;
  out += name;
  char buf[64];
  for (const T &x : v) {
    std::snprintf(buf, sizeof buf, " %.17g", static_cast<double>(x));
    out += buf;
  }
  out += '\n';
}

std::string format(const vrx::SolveResult &r, int code, const std::string &error, const std::string &log) {
  std::string out;
  put(out, "code", code);
  if (code) out += "error " + error + "\n";
  put(out, "status", r.status);
  put(out, "ismip", r.ismip);
  put(out, "isqp", r.isqp);
  put(out, "ismultiobj", r.ismultiobj);
  put(out, "objval", r.objval);
  put(out, "objbound", r.objbound);
  put(out, "mipgap", r.mipgap);
  put(out, "solcount", r.solcount);
  put(out, "itercount", r.itercount);
  put(out, "bariter", r.bariter);
  put(out, "nodecount", r.nodecount);
  put(out, "runtime", r.runtime);
  put(out, "boundvio", r.boundvio);
  put(out, "constrvio", r.constrvio);
  put(out, "intvio", r.intvio);
  put_list(out, "x", r.x);
  put_list(out, "rc", r.rc);
  put_list(out, "pi", r.pi);
  put_list(out, "slack", r.slack);
  put_list(out, "vbasis", r.vbasis);
  put_list(out, "cbasis", r.cbasis);
  put_list(out, "objnval", r.objnval);
  for (const vrx::PoolSolution &s : r.pool) {
    std::vector<double> row{s.objval};
    row.insert(row.end(), s.x.begin(), s.x.end());
    put_list(out, "pool", row);
  }
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) out += "log " + l + "\n";
  return out;
}

}  // namespace

VRX_API int vrx_engine_solve_text(const char *problem, char *result, int size) {
  return vrx::guard([&]() -> int {
    if (!problem || !result || size <= 0) return VRX_ERROR_NULL_ARGUMENT;
    vrx::SolveResult r;
    std::string error, log;
    int code = 0;
    try {
      Parsed in = parse(problem);
      std::mutex log_mutex;
      std::atomic<bool> stop_on_log{false};
      vrx::LogFn fn = [&](std::string_view text) {
        std::lock_guard<std::mutex> lock(log_mutex);
        log.append(text);
        if (!in.terminate_on_log.empty() && text.find(in.terminate_on_log) != std::string_view::npos)
          stop_on_log = true;
      };
      g_running = 1;
      code = vrx::solve(in.p, in.s, fn, in.terminate_on_log.empty() ? &g_terminate : &stop_on_log, r, error,
                        in.levels);
      g_running = 0;
    } catch (const ParseError &e) {
      code = VRX_ERROR_INVALID_ARGUMENT;
      error = "problem text: " + e.text;
    } catch (const std::exception &e) {
      code = VRX_ERROR_OUT_OF_MEMORY;
      error = e.what();
    }
    const std::string out = format(r, code, error, log);
    if (out.size() + 1 > static_cast<size_t>(size)) return -static_cast<int>(out.size() + 1);
    std::memcpy(result, out.c_str(), out.size() + 1);
    return code;
  });
}

VRX_API void vrx_engine_terminate_test(int on) {
  return vrx::guard([&]() -> void {
    g_terminate = on != 0;
  });
}

VRX_API int vrx_engine_running_test(void) {
  return vrx::guard([&]() -> int {
    return g_running.load();
  });
}
