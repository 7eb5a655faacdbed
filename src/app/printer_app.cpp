#include "app/printer_app.h"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/job_options.h"
#include "app/print_job.h"
#include "app/request_guard.h"
#include "app/secret_store.h"

namespace velfilter::app {

namespace {

constexpr char kDriverName[] = "velmora-office";
constexpr char kMakeAndModel[] = "Velmora Office";
constexpr char kFooter[] = "velfilter-app " VELFILTER_VERSION;
constexpr int kDefaultPort = 8632;
// PAPPL keeps the pointers of a MIME filter's types: they must live on.
constexpr const char* kPdfLiteral = "application/pdf";
constexpr const char* kTextLiteral = "text/plain";
// The PPD's imageable area leaves 12 points on every side.
constexpr int kMargin = 423;  // hundredths of millimetres



// ---- The driver ----------------------------------------------------------

struct DeviceSink : ByteSink {
  DeviceSink(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
  std::size_t write(const char* data, std::size_t n) override {
    if (papplJobIsCanceled(job_)) {
      errno = ECANCELED;
      return 0;
    }
    const ssize_t written = papplDeviceWrite(device_, data, n);
    if (written < 0 || static_cast<std::size_t>(written) != n) {
      errno = EIO;
      return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return n;
  }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
};

App* appOf(pappl_printer_t* printer) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  return static_cast<App*>(data.extension);
}

// The job's request: its own attributes, else the printer's defaults.
bool jobRequest(pappl_job_t* job, const pappl_pr_options_t* options, App* app, PrintRequest* request,
                std::vector<std::string>* references) {
  request->job.mediaSize = options->media.size_name;
  request->job.mediaSource = options->media.source;
  request->job.mediaType = options->media.type;
  switch (options->sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE:
      request->job.sides = "two-sided-long-edge";
      break;
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE:
      request->job.sides = "two-sided-short-edge";
      break;
    default:
      request->job.sides = "one-sided";
  }
  request->job.copies = options->copies > 0 ? options->copies : 1;
  request->jobId = papplJobGetID(job);
  request->user = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
  request->title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
  request->format = papplJobGetFormat(job) != nullptr ? papplJobGetFormat(job) : "";

  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  bool ok = true;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    std::optional<std::string> value = valueText(papplJobGetAttribute(job, std::string(attribute.name).c_str()));
    if (!value) value = printerDefault(defaults, attribute);
    if (!value) continue;
    if (attribute.secret && !value->empty()) {
      std::optional<std::string> secret = app->secrets.find(*value);
      if (!secret) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's %s is no longer known; send the job again.",
                    std::string(attribute.name).c_str());
        ok = false;
        continue;
      }
      references->push_back(*value);
      value = *secret;
    }
    request->job.vendor.emplace_back(attribute.name, *value);
  }
  ippDelete(defaults);
  return ok;
}

bool printJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  App* app = appOf(papplJobGetPrinter(job));
  PrintRequest request;
  std::vector<std::string> references;
  if (!jobRequest(job, options, app, &request, &references)) {
    papplJobSetReasons(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, PAPPL_JREASON_NONE);
    return false;
  }
  const char* path = papplJobGetFilename(job);
  DeviceSink sink(job, device);
  Status printed = printDocument(path != nullptr ? path : "", request, &sink);
  if (printed.isOk()) papplDeviceFlush(device);
  for (const std::string& reference : references) app->secrets.forget(reference);
  if (papplJobIsCanceled(job)) return false;
  if (!printed.isOk()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", printed.message().c_str());
    papplJobSetMessage(job, "%s", printed.message().c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  return true;
}

bool filterDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  if (options == nullptr) return false;
  const bool printed = printJob(job, options, device);
  papplJobDeletePrintOptions(options);
  return printed;
}

// Raster documents are not printed yet: PAPPL asks for the callbacks, and
// a raster job fails with a reason instead of printing something else.
bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Raster documents are not supported; send PDF, PostScript or text.");
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
  return false;
}
bool rasterPage(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool rasterLine(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) {
  return false;
}
bool rasterEndJob(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*) { return false; }

pappl_media_col_t mediaCol(const char* size, const char* source, const char* type) {
  pappl_media_col_t col{};
  pwg_media_t* pwg = pwgMediaForPWG(size);
  snprintf(col.size_name, sizeof col.size_name, "%s", size);
  col.size_width = pwg != nullptr ? pwg->width : 0;
  col.size_length = pwg != nullptr ? pwg->length : 0;
  col.bottom_margin = col.top_margin = col.left_margin = col.right_margin = kMargin;
  snprintf(col.source, sizeof col.source, "%s", source);
  snprintf(col.type, sizeof col.type, "%s", type);
  return col;
}

void addVendorAttributes(ipp_t* attrs) {
  for (const VendorAttribute& attribute : vendorAttributes()) {
    const std::string name(attribute.name);
    const std::string supported = name + "-supported";
    const std::string defaults = name + "-default";
    const std::string value(attribute.defaultValue);
    switch (attribute.syntax) {
      case Syntax::kKeyword: {
        std::vector<std::string> keywords;
        for (const Choice& choice : attribute.choices) keywords.emplace_back(choice.keyword);
        std::vector<const char*> values;
        for (const std::string& keyword : keywords) values.push_back(keyword.c_str());
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(values.size()),
                      nullptr, values.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaults.c_str(), nullptr, value.c_str());
        break;
      }
      case Syntax::kInteger:
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), attribute.lower, attribute.upper);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaults.c_str(), std::atoi(value.c_str()));
        break;
      case Syntax::kText:
        // A text has no -supported in IPP: PAPPL's clients and pages would
        // read one as the value's syntax. Its length is checked on arrival.
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, defaults.c_str(), nullptr, value.c_str());
        break;
    }
  }
}

bool driverCallback(pappl_system_t*, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata) {
  if (driverName == nullptr || std::string_view(driverName) != kDriverName) return false;
  data->extension = cbdata;
  data->printfile_cb = printJob;
  data->rstartjob_cb = rasterStartJob;
  data->rstartpage_cb = rasterPage;
  data->rwriteline_cb = rasterLine;
  data->rendpage_cb = rasterPage;
  data->rendjob_cb = rasterEndJob;
  data->format = "application/postscript";
  snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kMakeAndModel);
  data->ppm = 30;
  data->ppm_color = 30;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_AUTO;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported =
      PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = 600;
  data->x_default = data->y_default = 600;
  data->left_right = data->bottom_top = kMargin;

  data->num_media = 0;
  for (const Choice& size : mediaSizes()) data->media[data->num_media++] = size.keyword.data();
  data->num_source = 0;
  for (const Choice& source : mediaSources()) {
    data->media_ready[data->num_source] = mediaCol(mediaSizes()[0].keyword.data(), source.keyword.data(),
                                                   mediaTypes()[0].keyword.data());
    data->source[data->num_source++] = source.keyword.data();
  }
  data->media_default = data->media_ready[0];
  data->num_type = 0;
  for (const Choice& type : mediaTypes()) data->type[data->num_type++] = type.keyword.data();

  data->num_vendor = 0;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    data->vendor[data->num_vendor++] = attribute.name.data();
  }
  *attrs = ippNew();
  addVendorAttributes(*attrs);
  return true;
}

const char* autoAddCallback(const char*, const char*, const char* deviceId, void*) {
  if (deviceId != nullptr && std::string_view(deviceId).find("MDL:Velmora Office") != std::string_view::npos) {
    return kDriverName;
  }
  return nullptr;
}

// ---- The system -----------------------------------------------------------

std::string optionOr(int numOptions, cups_option_t* options, const char* name, const std::string& fallback) {
  const char* value = cupsGetOption(name, numOptions, options);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  return makeDirectory(path.substr(0, slash)) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

std::string defaultStateDirectory() {
  if (::getuid() == 0) return "/var/lib/velfilter-app";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/velfilter-app";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/state/velfilter-app";
}

pappl_loglevel_t logLevel(const std::string& name) {
  if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (name == "warn") return PAPPL_LOGLEVEL_WARN;
  if (name == "error") return PAPPL_LOGLEVEL_ERROR;
  return PAPPL_LOGLEVEL_INFO;
}

pappl_pr_driver_t kDrivers[] = {{kDriverName, kMakeAndModel, "MFG:Velmora;MDL:Velmora Office;CMD:POSTSCRIPT;", nullptr}};

bool saveState(pappl_system_t* system, void* data) {
  return papplSystemSaveState(system, static_cast<App*>(data)->stateFile.c_str());
}

pappl_system_t* systemCallback(int numOptions, cups_option_t* options, void* data) {
  App* app = static_cast<App*>(data);
  const std::string stateDirectory = optionOr(numOptions, options, "state-directory", defaultStateDirectory());
  const std::string spoolDirectory = optionOr(numOptions, options, "spool-directory",
                                              ::getuid() == 0 ? "/var/spool/velfilter-app" : stateDirectory + "/spool");
  const std::string listen = optionOr(numOptions, options, "listen", "localhost");
  const std::string logFile = optionOr(numOptions, options, "log-file", stateDirectory + "/velfilter-app.log");
  const int port = std::atoi(optionOr(numOptions, options, "server-port", std::to_string(kDefaultPort)).c_str());
  if (!makeDirectory(stateDirectory) || !makeDirectory(spoolDirectory)) {
    fprintf(stderr, "velfilter-app: cannot make %s or %s: %s\n", stateDirectory.c_str(), spoolDirectory.c_str(),
            strerror(errno));
    return nullptr;
  }

  pappl_system_t* system = papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS,
      "Velmora Printer Application", port, "_print,_universal", spoolDirectory.c_str(), logFile.c_str(),
      logLevel(optionOr(numOptions, options, "log-level", "info")), nullptr, false);
  if (system == nullptr) return nullptr;
  if (!papplSystemAddListeners(system, listen.c_str())) {
    fprintf(stderr, "velfilter-app: cannot listen on %s port %d\n", listen.c_str(), port);
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetFooterHTML(system, kFooter);
  papplSystemSetPrinterDrivers(system, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]), kDrivers,
                               autoAddCallback, nullptr, driverCallback, app);
  papplSystemAddMIMEFilter(system, kPdfLiteral, "application/postscript", filterDocument, app);
  papplSystemAddMIMEFilter(system, kTextLiteral, "application/postscript", filterDocument, app);

  app->stateFile = stateDirectory + "/velfilter-app.state";
  papplSystemLoadState(system, app->stateFile.c_str());
  papplSystemSetSaveCallback(system, saveState, app);
  return system;
}

}  // namespace

int runPrinterApp(int argc, char** argv) {
  App app;
  guardRequests(&app);
  return papplMainloop(argc, argv, VELFILTER_VERSION, kFooter, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]),
                       kDrivers, autoAddCallback, driverCallback, nullptr, nullptr, systemCallback, nullptr, &app);
}

}  // namespace velfilter::app
