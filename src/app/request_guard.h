// The checks PAPPL 1.3 does not make on vendor attributes, and the swap of
// secrets for references, applied to every IPP request before PAPPL acts
// on it.
//
// PAPPL hands an application only the operations it does not implement
// itself, so Print-Job, Create-Job, Validate-Job and Set-Printer-Attributes
// never reach an operation callback. The app therefore wraps three of
// PAPPL's internal entry points, which the library calls through its
// procedure linkage table, so the app's definitions take their place
// (looked up with dlsym(RTLD_NEXT) to call the library's own):
//   _papplClientProcessIPP               every IPP request, before PAPPL logs
//                                        it: vendor values are checked and
//                                        secrets swapped or blanked;
//   _papplJobValidateDocumentAttributes  job requests: a failed check is
//                                        answered client-error-attributes-
//                                        or-values-not-supported, naming
//                                        the attributes;
//   _papplPrinterSetAttributes           the same for NAME-default values.
// Both run on the client's thread, which carries the failed check from the
// first to the second. Written for PAPPL 1.3.1, whose signatures they copy.
#pragma once

#include <pappl/pappl.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/administrator.h"
#include "app/job_options.h"
#include "app/option_labels.h"
#include "app/secret_store.h"

namespace velfilter::app {

/// What the app's callbacks share: PAPPL's callback data and the driver's
/// extension.
struct App {
  SecretStore secrets;
  std::string stateFile;
  std::vector<AttributeLabels> labels;  // the vendor attributes' labels
  std::string strings;                  // the labels as PAPPL's strings, which it keeps by pointer
  Administrators administrators;  // who may change settings
  std::mutex pagesMutex;
  std::set<std::string> pages;  // paths of the printers' own pages, made once each
};

/// Makes the request checks use this app's secret store. REQUIRES: app
/// outlives the server.
void guardRequests(App* app);

/// The printer an IPP URI names (a printer-uri), or nullptr.
pappl_printer_t* printerAt(pappl_client_t* client, const std::string& uri);

/// A vendor value as text: keywords and texts as they are, integers in
/// decimal; none for a set of values or another syntax.
std::optional<std::string> valueText(ipp_attribute_t* attr);

/// True when the attribute's value tag fits the vendor attribute's syntax.
bool hasSyntax(ipp_attribute_t* attr, const VendorAttribute& attribute);

/// The printer's NAME-default of a vendor attribute; none for secrets,
/// which are never defaults.
std::optional<std::string> printerDefault(ipp_t* driverAttrs, const VendorAttribute& attribute);

}  // namespace velfilter::app
