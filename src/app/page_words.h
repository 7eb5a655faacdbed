// PAPPL's own pages (Media, Printing Defaults) in the printer description's
// words: PAPPL's built-in names for trays and paper types ("Multipurpose
// tray", "Heavyweight paper") win over the app's strings file, so the app
// answers those lookups itself, for English pages, by replacing
// papplLocGetString, which the library calls through its procedure linkage
// table (written for 1.3.1).
#pragma once

#include <vector>

#include "app/option_labels.h"

namespace velfilter::app {

/// Makes English pages use these labels ("NAME" and "NAME.KEYWORD", as the
/// strings file has them). REQUIRES: called once, before the server runs.
void usePrinterWords(const std::vector<AttributeLabels>& labels);

}  // namespace velfilter::app
