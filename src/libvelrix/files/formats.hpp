// Model file writers and readers over ModelData.  Writers return false with
// a text in err; readers return false with "file, line, what was expected".
#pragma once

#include <string>
#include <vector>

#include "files/modeldata.hpp"
#include "files/textio.hpp"

namespace vrx::files {

bool write_mps(const ModelData &d, const std::string &path, bool generated, std::string &err);
bool write_lp(const ModelData &d, const std::string &path, bool generated, std::string &err);
// notes, when given, receives the lines to log once the model exists (rows
// that ROWS did not declare, whose entries were skipped).
bool read_mps(LineSource &src, const std::string &path, ModelData &d, std::string &err,
              std::vector<std::string> *notes = nullptr);
bool read_lp(LineSource &src, const std::string &path, ModelData &d, std::string &err);

// Merges repeated terms (summing into the first) and drops zeros.
void merge_lin(std::vector<LinTerm> &t, std::vector<int> &slot);
void merge_quad(std::vector<QuadTerm> &t);

}  // namespace vrx::files
