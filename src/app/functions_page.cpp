/*
 * Serves the printer's Job Functions page through PAPPL. addFunctionsPage registers one resource
 * callback per page path and links the page from the printer. functionsPage finds the printer
 * again from the request URI, asks for the administrator, applies a posted form and then redraws
 * the form. Non-secret defaults are read from the printer's driver attributes. A secret default
 * holds only a reference into app->secrets, the in-memory store, so both the page and
 * secretDefault look that reference up to learn whether the secret is set or lost, or to fetch its
 * value.
 */
#include "app/functions_page.h"

#include <string>
#include <utility>
#include <vector>

#include "app/functions_form.h"

namespace velfilter::app {

namespace {

constexpr char kPageName[] = "functions";
constexpr char kPageTitle[] = "Job Functions";

std::string pagePath(pappl_printer_t* printer) {
  char path[1024];
  // An empty string marks a printer whose path could not be built; addFunctionsPage then adds
  // nothing.
  return papplPrinterGetPath(printer, kPageName, path, sizeof path) != nullptr ? path : "";
}

// The page's printer, found by its path at each request: a printer may be
// deleted and another added under the same name while the page stays.
pappl_printer_t* printerOfPage(pappl_client_t* client) {
  struct Search {
    std::string uri;
    pappl_printer_t* found = nullptr;
  } search{papplClientGetURI(client) != nullptr ? papplClientGetURI(client) : ""};
  papplSystemIteratePrinters(
      papplClientGetSystem(client),
      [](pappl_printer_t* printer, void* data) {
        auto* s = static_cast<Search*>(data);
        // The iteration cannot be stopped early, so the callback keeps the first match and ignores
        // any later printer.
        if (s->found == nullptr && pagePath(printer) == s->uri) s->found = printer;
      },
      &search);
  return search.found;
}

std::string defaultText(ipp_t* attrs, std::string_view name) {
  const std::string defaultName = std::string(name) + "-default";
  return valueText(ippFindAttribute(attrs, defaultName.c_str(), IPP_TAG_ZERO)).value_or("");
}

FunctionsFormValues currentValues(pappl_printer_t* printer, const App& app) {
  FunctionsFormValues current;
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  for (const VendorAttribute& attribute : vendorAttributes()) {
    const std::string name(attribute.name);
    if (!attribute.secret) {
      if (std::optional<std::string> value = printerDefault(attrs, attribute)) current.values[name] = *value;
      continue;
    }
    const std::string reference = defaultText(attrs, name);
    // A reference the store still knows means the secret is set; a reference it no longer knows
    // means the value is gone from memory and counts as lost.
    current.secrets[name] = reference.empty()                  ? SecretState::kUnset
                            : app.secrets.find(reference)      ? SecretState::kSet
                                                               : SecretState::kLost;
  }
  ippDelete(attrs);
  return current;
}

// Sets the changed defaults; a secret's new value is kept in memory and
// its reference set, and the reference it replaces is forgotten.
bool applyChange(pappl_printer_t* printer, App* app, const FunctionsFormChange& change) {
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  std::vector<std::string> replaced;
  std::vector<std::string> kept;
  cups_option_t* vendor = nullptr;
  int count = 0;
  for (const auto& [name, value] : change.values) {
    std::string stored = value;
    const VendorAttribute* attribute = findVendorAttribute(name);
    if (attribute != nullptr && attribute->secret) {
      const std::string old = defaultText(attrs, name);
      if (!old.empty()) replaced.push_back(old);
      // A non-empty secret is kept in app->secrets, and the option then carries the returned
      // reference instead of the secret itself; an empty value clears the default.
      if (!value.empty()) kept.push_back(stored = app->secrets.keep(value));
    }
    count = cupsAddOption(name.c_str(), stored.c_str(), count, &vendor);
  }
  ippDelete(attrs);
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  const bool saved = papplPrinterSetDriverDefaults(printer, &data, count, vendor);
  cupsFreeOptions(count, vendor);
  // After a save the replaced references are forgotten, and after a refusal the newly kept ones
  // are, so the store is not left holding references from this change that no default names.
  for (const std::string& reference : saved ? replaced : kept) app->secrets.forget(reference);
  return saved;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // For the items "A" and "B" this gives "A, B".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

bool functionsPage(pappl_client_t* client, void* data) {
  App* app = static_cast<App*>(data);
  pappl_printer_t* printer = printerOfPage(client);
  // An unknown page path gets 404 before any authorization; when papplClientHTMLAuthorize refuses,
  // true is returned without writing a page.
  if (printer == nullptr) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientHTMLAuthorize(client)) return true;

  std::string status;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    // A POST is read, checked with papplClientIsValidForm, checked field by field, and applied
    // only when no value is refused; the form's options are freed on every one of these paths.
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
    } else {
      std::vector<std::pair<std::string, std::string>> fields;
      for (int i = 0; i < count; ++i) fields.emplace_back(form[i].name, form[i].value);
      const FunctionsFormChange change = readFunctionsForm(app->labels, fields);
      if (!change.refused.empty()) {
        status = "Nothing saved: these values cannot be used: " + joined(change.refused) + ".";
      } else {
        status = applyChange(printer, app, change) ? "Changes saved." : "Nothing saved: the printer refused the values.";
      }
    }
    cupsFreeOptions(count, form);
  }

  papplClientHTMLPrinterHeader(client, printer, kPageTitle, 0, nullptr, nullptr);
  if (!status.empty()) {
    papplClientHTMLPuts(client, "          <div class=\"banner\">");
    papplClientHTMLEscape(client, status.c_str(), status.size());
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPuts(client,
                      "          <p>What every job gets that does not ask otherwise (print dialogs that show only "
                      "standard options, and queues of the spooler, send none of these).</p>\n");
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  // currentValues runs after the POST handling, so the form shows the defaults including any
  // change just saved.
  papplClientHTMLPuts(client, functionsFormHtml(app->labels, currentValues(printer, *app)).c_str());
  papplClientHTMLPuts(client, "          <p><input type=\"submit\" value=\"Save Changes\"></p>\n        </form>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

void addFunctionsPage(pappl_printer_t* printer, App* app) {
  const std::string path = pagePath(printer);
  if (path.empty()) return;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(app->pagesMutex);
    // insert's second member is false for a path already registered, so a printer added again
    // under the same name gets no second callback, while its link is still added each time.
    added = app->pages.insert(path).second;
  }
  if (added) {
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path.c_str(), "text/html", functionsPage, app);
  }
  papplPrinterAddLink(printer, kPageTitle, path.c_str(),
                      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

std::optional<std::string> secretDefault(ipp_t* driverAttrs, const VendorAttribute& attribute, const App& app) {
  const std::string reference = defaultText(driverAttrs, attribute.name);
  // A default with no reference yields an empty secret; a reference the store no longer knows
  // yields none.
  if (reference.empty()) return std::string();
  return app.secrets.find(reference);
}

}  // namespace velfilter::app
