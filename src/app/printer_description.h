// The office printer's description (ppd/velmora-office.ppd), built into the
// app so that the app and the spooler's queues read the same file.
#pragma once

#include <string_view>

namespace velfilter::app {

/// The PPD file's bytes.
std::string_view printerDescription();

}  // namespace velfilter::app
