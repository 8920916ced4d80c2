// The texts of the parameter help rows that paramHelp prints.
#pragma once

#include <cstddef>

namespace vz::env {

// Departures of single rows from the common row layout; each row prints as
// its texts and these marks say, nothing is tidied.
enum RowQuirk : unsigned {
  kIntWord = 1u << 0,          // type word "Int" in place of "Integer"
  kNameUnderscore = 1u << 1,   // name heading "PARAMETER_NAME:"
  kPurposeNoColon = 1u << 2,   // description heading "PURPOSE"
  kPurposeInline = 1u << 3,    // first description line on the heading line
  kValuesNoColon = 1u << 4,    // values heading "VALUES"
  kTightDefault = 1u << 5,     // text default written "Default: ..."
  kBlankBeforeEnd = 1u << 6,   // an empty line before the closing line
};

struct ParamText {
  const char *name;             // as the solver writes it
  const char *purpose;          // the description lines, joined by '\n'
  const char *notes = nullptr;  // the note lines likewise, or null
  unsigned quirks = 0;          // RowQuirk bits
};

const ParamText *param_texts(size_t *count);

}  // namespace vz::env
