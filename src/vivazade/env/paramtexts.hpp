// The descriptions of the parameters and the sections of the parameter
// reference, shared by the ParamClass class help and paramHelp.
#pragma once

#include <cstddef>

namespace vz::env {

struct ParamText {
  const char *name;     // as the solver writes it
  const char *purpose;  // one paragraph
  const char *notes;    // one paragraph, or null
};

struct ParamSection {
  const char *heading;
  const char *names;  // separated by blanks
};

const ParamText *param_texts(size_t *count);
const ParamSection *param_sections(size_t *count);

}  // namespace vz::env
