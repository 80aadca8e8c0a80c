#pragma once

#include "cvwcommon/status.h"
#include "installer/action.h"

namespace quords {

// Takes from the work folder's cabinet what the action needs: its configuration file into the work
// folder and, for an install, each member to the place that its install line names.
//
// A configuration file that does not arrive whole is left out, for its reader to report. So this
// fails only for a path that Windows cannot take, and for an install that has its lines but may
// lack files.
Status run_cabinet_passes(Action action);

}  // namespace quords
