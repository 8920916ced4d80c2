// What the LP and MPS writers share (files/model/write_shared.hpp).
#include "files/model/write_shared.hpp"

#include "files/model/extlines.hpp"

namespace vrx::files {

// Linear row i is at place i of n.rows and quadratic row k at nr + k: with 3 linear rows,
// quadratic row 1 is at 4. Both kinds go through one file_names call with one set of used names,
// since they share the row name space of the file.
ElementNames element_names(const ModelData &d, bool generated, NameRule rule) {
  const int nr = static_cast<int>(d.rows.size());
  const int nq = static_cast<int>(d.qrows.size());
  ElementNames n;
  std::unordered_set<std::string> usedc;
  n.cols = file_names(d.colnames, "C", generated, rule, usedc);
  std::vector<std::string> given(nr + nq);
  for (int i = 0; i < nr; ++i) given[i] = d.rows[i].name;
  for (int k = 0; k < nq; ++k) given[nr + k] = d.qrows[k].name;
  n.rows = file_names(given, "R", generated, rule, n.usedrows);
  if (generated)
    for (int k = 0; k < nq; ++k) n.rows[nr + k] = "QC" + std::to_string(k);
  return n;
}

// The columns and rows are written under the names in `n`, so `n` must come from the same model.
// Only the general constraints are named here, with a set of their own.
void write_own_sections(OutFile &f, const ModelData &d, const ElementNames &n, bool generated,
                        NameRule rule, const OwnHeadings &h) {
  if (!d.gens.empty()) {
    std::unordered_set<std::string> usedg;
    std::vector<std::string> gn(d.gens.size());
    for (std::size_t k = 0; k < d.gens.size(); ++k) gn[k] = d.gens[k].name;
    gn = file_names(gn, "GC", generated, rule, usedg);
    f.put(h.gens);
    for (std::size_t k = 0; k < d.gens.size(); ++k) write_gen_line(f, d.gens[k], gn[k], n.cols);
  }
  // With a single objective `objs` is empty; with several, entry 0 is the model's own and gets a
  // line too.
  if (d.objs.size() > 1) {
    f.put(h.objs);
    for (std::size_t k = 0; k < d.objs.size(); ++k)
      write_obj_line(f, static_cast<int>(k), d.objs[k], n.cols);
  }
  if (!d.pwl.empty()) {
    f.put(h.pwl);
    for (const DPwl &p : d.pwl) write_pwl_line(f, p, n.cols);
  }
  if (!d.scen.empty()) {
    f.put(h.scen);
    for (std::size_t k = 0; k < d.scen.size(); ++k)
      write_scen_line(f, static_cast<int>(k), d.scen[k], !generated, n.cols, n.rows);
  }
}

}  // namespace vrx::files
