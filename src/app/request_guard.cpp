/*
 * Checks vendor IPP attributes and replaces secret values before PAPPL acts on a request, by
 * defining three of PAPPL's internal functions and calling the library's own through
 * libraryFunction. _papplClientProcessIPP runs first for every request. For job and
 * Set-Printer-Attributes operations it stores the names of failing attributes in the thread-local
 * failedAttributes, rewrites secrets in the request, and then calls the library. The other two
 * wrappers, reached later on the same thread, answer with an error while that list is non-empty.
 * guardedApp, set by guardRequests, supplies the secret store.
 */
#include "app/request_guard.h"

#include <string>
#include <vector>

#include "app/library_function.h"
#include "app/print_job.h"

namespace velfilter::app {

namespace {

// Stays null until guardRequests runs; while null, no secret is kept and every secret becomes the
// placeholder.
App* guardedApp = nullptr;

// The names of the attributes a request on this client's thread failed
// with; set by the first wrapper, answered by the second.
thread_local std::vector<std::string> failedAttributes;

// The placeholder a Validate-Job's secret becomes: nothing is kept for it.
constexpr char kValidatedSecret[] = "secret-not-kept";

pappl_printer_t* requestPrinter(pappl_client_t* client, ipp_t* request) {
  const char* uri = ippGetString(ippFindAttribute(request, "printer-uri", IPP_TAG_URI), 0, nullptr);
  return uri != nullptr ? printerAt(client, uri) : nullptr;
}

// Job requests: each vendor attribute against its -supported, then the
// whole request with the printer's defaults as the filter would read it.
std::vector<std::string> checkJob(pappl_client_t* client, ipp_t* request) {
  // A request without a resolvable printer-uri gets no printer defaults, so only the attributes it
  // carries are checked.
  pappl_printer_t* printer = requestPrinter(client, request);
  ipp_t* defaults = printer != nullptr ? papplPrinterGetDriverAttributes(printer) : nullptr;
  std::vector<std::string> failed;
  std::vector<std::string> given;
  JobRequest job;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    const std::string name(attribute.name);
    ipp_attribute_t* attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO);
    std::optional<std::string> value;
    if (attr != nullptr) {
      value = valueText(attr);
      // A value fails when it is not single, has a tag its syntax does not allow, or is not
      // supported; a failed name is left out of job.
      if (!value || !hasSyntax(attr, attribute) || !isSupportedValue(attribute, *value)) {
        failed.push_back(name);
        continue;
      }
      given.push_back(name);
    } else {
      // An attribute the request omits takes the printer's NAME-default, so the combined check
      // below sees the values the filter would read.
      value = printerDefault(defaults, attribute);
    }
    if (value) job.vendor.emplace_back(name, *value);
  }
  ippDelete(defaults);
  // Per-value failures are returned alone; the combined check runs only when every given value
  // passed.
  if (!failed.empty()) return failed;
  for (const std::string& name : unsupportedAttributes(job)) {
    // Only names the request itself carried are reported; a name from unsupportedAttributes whose
    // value came from a printer default does not fail the request.
    for (const std::string& own : given) {
      if (own == name) failed.push_back(name);
    }
  }
  return failed;
}

// NAME-default values; a secret is never a default, it would be shown to
// every user.
std::vector<std::string> checkDefaults(ipp_t* request) {
  std::vector<std::string> failed;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    const std::string name = std::string(attribute.name) + "-default";
    ipp_attribute_t* attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO);
    if (attr == nullptr) continue;
    std::optional<std::string> value = valueText(attr);
    JobRequest alone;
    if (value) alone.vendor.emplace_back(attribute.name, *value);
    if (!value || !hasSyntax(attr, attribute) || !isSupportedValue(attribute, *value) ||
        (attribute.secret && !value->empty()) || !unsupportedAttributes(alone).empty()) {
      failed.push_back(name);
    }
  }
  return failed;
}

// Every secret of the request replaced: by a reference for a job that is
// kept, by a placeholder otherwise, so that neither the log nor the job's
// attributes ever hold it.
void swapSecrets(ipp_t* request, bool keepsJob) {
  for (const VendorAttribute& attribute : vendorAttributes()) {
    if (!attribute.secret) continue;
    for (const std::string& name : {std::string(attribute.name), std::string(attribute.name) + "-default"}) {
      ipp_attribute_t* attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO);
      if (attr == nullptr || ippGetCount(attr) < 1) continue;
      const char* secret = ippGetString(attr, 0, nullptr);
      std::string replacement = kValidatedSecret;
      // An empty secret is left as it is; a value with no string, such as an integer, still
      // becomes the placeholder.
      if (secret != nullptr && *secret == '\0') continue;
      // A reference is kept only for the plain attribute of a request that will make a job; the
      // -default spelling always gets the placeholder.
      if (keepsJob && secret != nullptr && name == attribute.name && guardedApp != nullptr) {
        replacement = guardedApp->secrets.keep(secret);
      }
      // Extra values are removed and the tag set to text, so exactly one text value remains to be
      // overwritten.
      if (ippGetCount(attr) > 1) ippDeleteValues(request, &attr, 1, ippGetCount(attr) - 1);
      if (ippGetValueTag(attr) != IPP_TAG_TEXT) ippSetValueTag(request, &attr, IPP_TAG_TEXT);
      ippSetString(request, &attr, 0, replacement.c_str());
    }
  }
}

void answerFailed(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  // Called only with a non-empty list: the message names its first attribute, and each one still
  // in the request is returned as unsupported.
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "Unsupported value of %s.",
                        failedAttributes.front().c_str());
  for (const std::string& name : failedAttributes) {
    if (ipp_attribute_t* attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO)) {
      papplClientRespondIPPUnsupported(client, attr);
    }
  }
  failedAttributes.clear();
}

}  // namespace

void guardRequests(App* app) { guardedApp = app; }

pappl_printer_t* printerAt(pappl_client_t* client, const std::string& uri) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return nullptr;
  }
  return papplSystemFindPrinter(papplClientGetSystem(client), resource, 0, nullptr);
}

std::optional<std::string> valueText(ipp_attribute_t* attr) {
  // A set of values yields none, so a multi-valued vendor attribute fails its check.
  if (attr == nullptr || ippGetCount(attr) != 1) return std::nullopt;
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
      return std::to_string(ippGetInteger(attr, 0));
    case IPP_TAG_KEYWORD:
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG: {
      const char* text = ippGetString(attr, 0, nullptr);
      return std::string(text != nullptr ? text : "");
    }
    default:
      return std::nullopt;
  }
}

bool hasSyntax(ipp_attribute_t* attr, const VendorAttribute& attribute) {
  const ipp_tag_t tag = ippGetValueTag(attr);
  switch (attribute.syntax) {
    case Syntax::kKeyword:
      return tag == IPP_TAG_KEYWORD;
    case Syntax::kInteger:
      return tag == IPP_TAG_INTEGER;
    case Syntax::kText:
      return tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME || tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG ||
             tag == IPP_TAG_KEYWORD;
  }
  return false;
}

std::optional<std::string> printerDefault(ipp_t* driverAttrs, const VendorAttribute& attribute) {
  if (attribute.secret || driverAttrs == nullptr) return std::nullopt;
  const std::string name = std::string(attribute.name) + "-default";
  return valueText(ippFindAttribute(driverAttrs, name.c_str(), IPP_TAG_ZERO));
}

}  // namespace velfilter::app

using velfilter::app::failedAttributes;

extern "C" {

bool _papplClientProcessIPP(pappl_client_t* client);
bool _papplJobValidateDocumentAttributes(pappl_client_t* client);
bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer);

bool _papplClientProcessIPP(pappl_client_t* client) {
  using velfilter::app::libraryFunction;
  static auto* original = libraryFunction<bool(pappl_client_t*)>("_papplClientProcessIPP");
  // Cleared first so that a list left by an earlier request on this thread cannot fail this one.
  failedAttributes.clear();
  if (ipp_t* request = papplClientGetRequest(client)) {
    switch (ippGetOperation(request)) {
      case IPP_OP_PRINT_JOB:
      case IPP_OP_CREATE_JOB:
        failedAttributes = velfilter::app::checkJob(client, request);
        // Print-Job and Create-Job store a secret only when every check passed, so a rejected job
        // stores nothing.
        velfilter::app::swapSecrets(request, failedAttributes.empty());
        break;
      case IPP_OP_VALIDATE_JOB:
        // Validate-Job is checked the same way but never makes a job, so its secrets only become
        // the placeholder.
        failedAttributes = velfilter::app::checkJob(client, request);
        velfilter::app::swapSecrets(request, false);
        break;
      case IPP_OP_SET_PRINTER_ATTRIBUTES:
        failedAttributes = velfilter::app::checkDefaults(request);
        velfilter::app::swapSecrets(request, false);
        break;
      default:
        break;
    }
  }
  // The library's handler runs the request, reaching the two wrappers below on this thread while
  // failedAttributes is still set.
  const bool result = original(client);
  failedAttributes.clear();
  return result;
}

bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
  using velfilter::app::libraryFunction;
  static auto* original = libraryFunction<bool(pappl_client_t*)>("_papplJobValidateDocumentAttributes");
  // A failed check is answered here, and returning false stops PAPPL from going on with the job.
  if (!failedAttributes.empty()) {
    velfilter::app::answerFailed(client);
    return false;
  }
  return original(client);
}

bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer) {
  using velfilter::app::libraryFunction;
  static auto* original =
      libraryFunction<bool(pappl_client_t*, pappl_printer_t*)>("_papplPrinterSetAttributes");
  if (!failedAttributes.empty()) {
    velfilter::app::answerFailed(client);
    return false;
  }
  return original(client, printer);
}

}  // extern "C"
