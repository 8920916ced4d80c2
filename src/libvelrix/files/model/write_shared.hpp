// What the LP and MPS writers share: the names of the model's elements in
// the file, and the sections of our own both end with.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "files/model/filenames.hpp"
#include "files/modeldata.hpp"
#include "files/textio.hpp"

namespace vrx::files {

// Columns, then the linear rows followed by the quadratic rows (QC<k> when
// names are generated); `usedrows` holds every row name.
struct ElementNames {
  std::vector<std::string> cols, rows;
  std::unordered_set<std::string> usedrows;
};
ElementNames element_names(const ModelData &d, bool generated, NameRule rule);

// The headings of our own sections in one format.
struct OwnHeadings {
  const char *gens, *objs, *pwl, *scen;
};
// General constraints, further objectives, piecewise-linear objectives and
// scenarios, each under its heading when the model has any.
void write_own_sections(OutFile &f, const ModelData &d, const ElementNames &n, bool generated,
                        NameRule rule, const OwnHeadings &h);

}  // namespace vrx::files
