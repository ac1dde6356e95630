// The run itself, in the runner process (see supervisor.h): the verification's lists read, the
// observers prepared, the worker started and watched, a stop obeyed within a second, the
// manifest and the rescue map put in place, the summary on standard error.
#pragma once

#include "checker/options.h"
#include "checker/start_directory.h"
#include "checker/supervisor.h"

namespace quorbin::checker {

// Returns the exit status (see --help); does not return when a read holds the worker past a
// stop (the runner then ends through `link`).
int RunCheck(const CheckerOptions& options, const StartDirectory& start, const RunnerLink& link);

}  // namespace quorbin::checker
