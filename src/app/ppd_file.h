// The office printer's description opened with the spooler's library, for
// the app's parts that read its feature code and its labels.
#pragma once

#include <memory>

#include "support/status.h"

// The library marks its PPD calls deprecated in favour of its driverless
// interfaces; they remain how a PPD is read, which is exactly what the app
// needs from the one description it carries.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#pragma GCC diagnostic pop

namespace velfilter::app {

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const;
};
using PpdFile = std::unique_ptr<ppd_file_t, PpdCloser>;

/// The built-in printer description, opened; null with a status on failure.
PpdFile openPrinterDescription(Status* status);

}  // namespace velfilter::app
