// The lines of our own sections, shared by LP and MPS files: general
// constraints, further objectives and piecewise-linear objectives.  Tokens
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

using ColumnLookup = std::function<int(std::string_view)>;  // -1 when unknown

// Each returns an empty text on success, else what was expected.
std::string parse_gen_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DGen &g);
std::string parse_obj_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, int &index, DObj &o);
std::string parse_pwl_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DPwl &p);

std::vector<std::string_view> split_blanks(std::string_view line);

}  // namespace vrx::files
