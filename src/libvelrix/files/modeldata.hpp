// A plain, self-contained picture of a model: what the file writers print,
// what the readers fill and what the derived models transform.  It knows
// nothing of handles, environments or the store's own layout; the bridge
// (store_bridge.hpp) moves a model between the store and this form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/model/rowpool.hpp"

namespace vrx::files {

inline constexpr double kFileInf = 1e100;

struct LinTerm {
  int idx;
  double val;
};

struct QuadTerm {   // val * x_row * x_col
  int row;
  int col;
  double val;
};

struct DRow {
  std::vector<LinTerm> terms;
  char sense = '<';
  double rhs = 0.0;
  double lo = -kFileInf;   // lower side of a two-sided row (sense '<', rhs upper)
  std::string name;
  bool ranged() const { return lo > -kFileInf; }
};

struct DQRow {
  std::vector<LinTerm> lin;
  std::vector<QuadTerm> quad;
  char sense = '<';
  double rhs = 0.0;
  std::string name;
};

struct DSos {
  int type = 1;
  std::vector<int> ind;
  std::vector<double> weight;
  std::string name;   // files give SOS sets names; the store keeps none
};

// A general constraint record (field use by kind as in the store).
struct DGen {
  int kind = 0;
  int var1 = -1, var2 = -1, ival = 0;
  char sense = '<';
  double num = 0.0;
  std::vector<int> vars;
  std::vector<double> vals, vals2;
  std::string options, name;
};

struct DObj {        // one objective of several (index 0 is the model's own)
  std::vector<LinTerm> terms;   // further objectives only
  double con = 0.0;
  int priority = 0;
  double weight = 1.0, reltol = 0.0, abstol = 1e-6;
  std::string name;
};

struct DPwl {
  int var;
  std::vector<double> x, y;
};

struct DScen {      // values that differ from the base model, by position
  std::vector<std::pair<int, double>> lb, ub, obj, rhs;
  std::string name;
};

struct ModelData {
  std::string name;
  int sense = 1;            // 1 minimise, -1 maximise
  double objcon = 0.0;
  // columns
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;
  std::vector<std::string> colnames;
  // elements
  std::vector<DRow> rows;
  // Rows read from a file, in place of `rows` (which is then empty); the
  // store takes them as they are.  rows_from_bulk() turns them into rows
  // (terms merged as merge_lin does).
  BulkRows bulk;
  std::vector<QuadTerm> qobj;
  std::vector<DQRow> qrows;
  std::vector<DSos> sos;
  std::vector<DGen> gens;
  std::vector<DObj> objs;   // empty for a single objective; else NumObj entries
  std::vector<DPwl> pwl;
  std::vector<DScen> scen;  // written in our own Scenarios section

  int ncols() const { return static_cast<int>(lb.size()); }
  void add_col(double o, double l, double u, char t, std::string nm) {
    obj.push_back(o); lb.push_back(l); ub.push_back(u); vtype.push_back(t);
    colnames.push_back(std::move(nm));
  }
  bool has_names() const {
    for (const auto &s : colnames) if (!s.empty()) return true;
    for (const auto &r : rows) if (!r.name.empty()) return true;
    for (const auto &s : bulk.names) if (!s.empty()) return true;
    return false;
  }
  void rows_from_bulk();
};

// Names of the general constraint kinds in files, by GenConstrType value.
const char *gen_kind_name(int kind);
int gen_kind_from_name(const std::string &name);  // -1 when unknown

}  // namespace vrx::files
