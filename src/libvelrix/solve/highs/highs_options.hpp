// The HiGHS name and kind of each option a run sets (HighsOpt), for the
// record of options an instance holds (highs_options.cpp) and the settings
// that read HiGHS's own values back.
#pragma once

#include <string>

#include "solve/highs/highs_run.hpp"

namespace vrx::highs_detail {

// The HiGHS name and kind of each HighsOpt: b(ool), i(nteger), d(ouble), s(tring).
struct OptSpec {
  const char *name;
  char kind;
};
extern const OptSpec kOpts[static_cast<int>(HighsOpt::Count_)];

// PreDual as IPX's dualization of an LP before its interior point run: 0
// never, 1 always, 2 by IPX's own rule (rows more than twice the columns); -1, and every run that is no LP, HiGHS's
// default (IPX's own rule).  HiGHS's dualization before simplex stays off.
// False when HiGHS refuses a value.
bool set_dualize(HighsOptions &options, void *highs, int pre_dual, bool lp);

#ifdef VIVAZADE_TESTING
// Test hook (record_run_options): the values of the options in kOpts as the
// instance holds them, kept as the last run's record while recording is on.
void record_options(void *h);
#endif

}  // namespace vrx::highs_detail
