// Data files: solutions (.sol, .json), starts (.mst), hints (.hnt),
// branching priorities (.ord), bases (.bas), element attributes (.attr),
// parameters (.prm) and the IIS as an LP file (.ilp).
#pragma once

#include <string>

#include "solverapi/velrix_c.h"

namespace vrx::files {

inline constexpr int kNoSuchKind = -1;

// 0, an error code (with the model's text), or kNoSuchKind.
int write_data_file(VRXmodel *m, const std::string &name, const std::string &kind);
int read_data_file(VRXmodel *m, const std::string &name, const std::string &kind);

}  // namespace vrx::files
