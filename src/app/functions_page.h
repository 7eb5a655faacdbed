// The printer's "Job Functions" page: the defaults of covers, inserted
// sheets, interleaves, job storage and hold, and the watermark, with the
// printer description's own labels (functions_form.h). Only the
// administrator sees or changes it. An access code or box password typed
// there is swapped for a reference as a job's is (secret_store.h): it is
// kept in memory only, so it must be entered again after the server
// restarts, and a job that needs it meanwhile fails with a reason.
#pragma once

#include <pappl/pappl.h>

#include "app/request_guard.h"

namespace velfilter::app {

/// Gives the printer its page and a link to it on the printer's pages.
/// REQUIRES: app outlives the server; app->labels are read.
void addFunctionsPage(pappl_printer_t* printer, App* app);

/// The default of a secret attribute as a job uses it: empty when unset,
/// none when it was lost with a restart.
std::optional<std::string> secretDefault(ipp_t* driverAttrs, const VendorAttribute& attribute, const App& app);

}  // namespace velfilter::app
