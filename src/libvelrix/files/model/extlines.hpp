// The lines of our own sections, shared by LP and MPS files: general
// constraints, further objectives, piecewise-linear objectives and
// scenarios.  Tokens
// are separated by blanks; "-" stands for an absent variable, name or
// option text (see docs/FILEFORMATS.md).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/modeldata.hpp"
#include "files/textio.hpp"

namespace vrx::files {

void write_gen_line(OutFile &f, const DGen &g, const std::string &name,
                    const std::vector<std::string> &cols);
void write_obj_line(OutFile &f, int index, const DObj &o,
                    const std::vector<std::string> &cols);
void write_pwl_line(OutFile &f, const DPwl &p, const std::vector<std::string> &cols);
// rows: the file names of the linear rows, by position.
void write_scen_line(OutFile &f, int index, const DScen &s, bool with_name,
                     const std::vector<std::string> &cols, const std::vector<std::string> &rows);

using ColumnLookup = std::function<int(std::string_view)>;  // -1 when unknown

// Each returns an empty text on success, else what was expected.
std::string parse_gen_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DGen &g);
std::string parse_obj_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, int &index, DObj &o);
std::string parse_pwl_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DPwl &p);
// row: the position of a linear row by name, -1 when there is none.
std::string parse_scen_line(const std::vector<std::string_view> &t, const ColumnLookup &col,
                            const ColumnLookup &row, int &index, DScen &s);

std::vector<std::string_view> split_blanks(std::string_view line);

}  // namespace vrx::files
