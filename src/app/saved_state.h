// The server's saved state as the app hands it back to PAPPL at start.
//
// PAPPL saves each job with its state. A job that was printing when the
// server stopped (a killed server, a shutdown that found the printer gone)
// is saved as processing, and PAPPL 1.3 loads it as processing and never
// runs it again: the job would sit in the queue for ever. Before the state
// is loaded, such jobs are made pending again, so they print from their
// start; every other line is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace velfilter::app {

/// The saved state with every job that was processing or stopped made
/// pending again. A job line is `Job` followed by `key="value"` pairs.
std::string requeueInterruptedJobs(std::string_view state);

/// Applies requeueInterruptedJobs to the state file in place; a missing
/// file is no error. Returns false when the file could not be rewritten.
bool requeueInterruptedJobsInFile(const std::string& path);

}  // namespace velfilter::app
