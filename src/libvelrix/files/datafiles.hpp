// Data files: solutions (.sol, .json), starts (.mst), hints (.hnt),
// branching priorities (.ord), bases (.bas), element attributes (.attr),
// parameters (.prm) and the IIS as an LP file (.ilp).
#pragma once

#include <functional>
#include <string>

#include "solverapi/velrix_c.h"

namespace vrx::files {

inline constexpr int kNoSuchKind = -1;

// 0, an error code (with the model's text), or kNoSuchKind.
int write_data_file(VRXmodel *m, const std::string &name, const std::string &kind);
int read_data_file(VRXmodel *m, const std::string &name, const std::string &kind);
// A model or data file by its suffix, as VRXwrite writes it (no entry guard).
int write_file(VRXmodel *m, const char *filename);
// The writer of SolFiles: each incumbent x (the model's columns, then any
// others) with its objective as `<stem>_<k>.sol`, k counting from 0.
std::function<void(const double *, double)> incumbent_writer(VRXmodel *m, const std::string &stem);

}  // namespace vrx::files
