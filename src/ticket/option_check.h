// Option check: which options carry a value the filter reads but cannot use.
//
// A value that is none of the forms the converter understands (a cover mode
// that is no sum of cover bits, a page list with text in it, a storage mode
// in the wrong letter case) changes nothing in the job: the converter reads
// it as "off" or as the default. The front end names each such option in a
// warning so that the user learns why the job printed without it; the job
// itself is converted exactly as without the check.
//
// The ticket is read as the converter reads it: after normalizeTextOptions,
// so a typed "Custom.3,5" is "3,5" and a text option's "None" is no value.
// Unset options (empty values) are never reported. Only names come back,
// never values: a value may be a password.
#pragma once

#include <string_view>
#include <vector>

#include "ticket/ticket_variables.h"

namespace velfilter {

/// The names of the set options whose values are ignored, each once, in the
/// ticket's order.
std::vector<std::string_view> ignoredOptions(const TicketVariables& ticket);

}  // namespace velfilter
