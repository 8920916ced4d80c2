// General constraints: shared helpers of the adders and readers.
#pragma once

#include <vector>

#include "store/model.hpp"

namespace vrx {

struct FuncOption {
  int attr;
  double d;
  int i;
};

// Parses the options text of a function constraint.
int parse_func_options(VRXmodel *m, const char *text, std::vector<FuncOption> &out);

}  // namespace vrx
