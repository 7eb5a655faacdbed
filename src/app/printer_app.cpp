/*
 * Runs the printer application on PAPPL. runPrinterApp reads the labels, installs the page words
 * and hands PAPPL the driver and system callbacks. systemCallback builds the server: directories,
 * administrator login, listeners, MIME filters and saved jobs. driverCallback describes the single
 * driver. Jobs reach sendDocument whole, through printfile_cb and the PDF and text filter, or line
 * by line as raster first written to a PostScript file. The App passed as callback data carries
 * the labels, strings, secrets, administrators and state file these share.
 */
#include "app/printer_app.h"

#include <pappl/pappl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin_access.h"
#include "app/functions_page.h"
#include "app/job_options.h"
#include "app/page_words.h"
#include "app/print_job.h"
#include "app/raster_document.h"
#include "app/request_guard.h"
#include "app/saved_state.h"
#include "app/secret_store.h"
#include "front/staging.h"

// PAPPL's own queue check, declared with C linkage to match its symbol; startSavedJobs calls it
// for each printer.
extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer);

namespace velfilter::app {

namespace {

// Must equal the name in kDrivers and the one autoAddCallback returns; driverCallback refuses any
// other.
constexpr char kDriverName[] = "velmora-office";
constexpr char kMakeAndModel[] = "Velmora Office";
constexpr char kFooter[] = "velfilter-app " VELFILTER_VERSION;
constexpr int kDefaultPort = 8632;
// The PAM service used when the auth-service option names none.
constexpr char kAuthService[] = "velfilter-app";
// The group used when the admin-group option names none.
constexpr char kAdminGroup[] = "lpadmin";
// PAPPL keeps the pointers of a MIME filter's types: they must live on.
constexpr const char* kPdfLiteral = "application/pdf";
// Both are string literals, so the pointers papplSystemAddMIMEFilter keeps stay valid for the
// whole process.
constexpr const char* kTextLiteral = "text/plain";
// The PPD's imageable area leaves 12 points on every side.
constexpr int kMargin = 423;  // hundredths of millimetres



// ---- The driver ----------------------------------------------------------

// The printer's connection as the converter's output. It notes whether the
// device failed (as opposed to the job being cancelled), and whether every
// byte it accepted left the app: PAPPL buffers small writes and drops a
// failed flush silently, so finish() checks the device's own byte count.
class DeviceSink : public ByteSink {
 public:
  // The device's counter may already include earlier writes, so only its growth from here is
  // compared in finish().
  DeviceSink(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    startBytes_ = metrics.write_bytes;
  }
  // A cancelled job and a failed or short write both return 0 with errno set. Only the latter
  // marks the device failed, so sendDocument retries a broken printer but not a cancelled job.
  std::size_t write(const char* data, std::size_t n) override {
    if (papplJobIsCanceled(job_)) {
      errno = ECANCELED;
      return 0;
    }
    const ssize_t written = papplDeviceWrite(device_, data, n);
    if (written < 0 || static_cast<std::size_t>(written) != n) {
      failed_ = true;
      errno = EIO;
      return 0;
    }
    // Counts what PAPPL took, whether sent yet or still buffered.
    accepted_ += n;
    return n;
  }
  /// Sends what PAPPL still buffers; true when every byte reached the device.
  bool finish() {
    papplDeviceFlush(device_);
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    // For example, 10,000 bytes accepted but a counter that rose by only 8,192 marks failure even
    // though every write() returned its full length.
    if (metrics.write_bytes - startBytes_ != accepted_) failed_ = true;
    return !failed_;
  }
  // True after a short write or a failed finish(), never because of cancellation.
  bool failed() const { return failed_; }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  std::size_t startBytes_ = 0;
  std::size_t accepted_ = 0;
  bool failed_ = false;
};

// How long the app waits before it opens a failed device again.
constexpr unsigned kDeviceRetrySeconds = 3;

// Opens the printer's device again after it failed partway through a job,
// trying every few seconds; nullptr once the job is cancelled or the server
// stops, which leave the job to PAPPL (a stopped server saves it as it
// stands: the app queues it again when it starts).
pappl_device_t* reopenDevice(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_system_t* system = papplPrinterGetSystem(printer);
  papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  papplJobSetMessage(job, "Waiting for the printer; the job will be sent again from its start.");
  pappl_device_t* device = nullptr;
  while (device == nullptr && !papplJobIsCanceled(job) && papplSystemIsRunning(system)) {
    ::sleep(kDeviceRetrySeconds);
    // The checks repeat after the sleep, so a job cancelled or a server stopped meanwhile is not
    // sent to a newly opened device.
    if (papplJobIsCanceled(job) || !papplSystemIsRunning(system)) break;
    // The URI is read afresh each round, so a device changed while waiting is the one opened.
    const char* uri = papplPrinterGetDeviceURI(printer);
    device = papplDeviceOpen(uri, papplJobGetName(job), papplLogDevice, system);
  }
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  return device;
}

// Reads back the App pointer that driverCallback stored as the driver data's extension.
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
  // Any sides value other than the two two-sided ones prints one-sided.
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
  // A copies value of zero or less becomes 1.
  request->job.copies = options->copies > 0 ? options->copies : 1;
  request->jobId = papplJobGetID(job);
  request->user = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
  request->title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
  request->format = papplJobGetFormat(job) != nullptr ? papplJobGetFormat(job) : "";

  // A fresh attribute set from PAPPL, deleted at the end of this function.
  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  bool ok = true;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    // nullopt when the job does not carry the attribute at all.
    std::optional<std::string> value = valueText(papplJobGetAttribute(job, std::string(attribute.name).c_str()));
    // A secret with no job value uses the printer's own secret. Its absence means it was lost over
    // a restart, which fails the job. The loop continues so each lost attribute is logged.
    if (!value && attribute.secret) {
      // The printer's own secret stays with the printer: it is looked up,
      // never forgotten after the job.
      value = secretDefault(defaults, attribute, *app);
      if (!value) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                    "The printer's default %s was lost when the server restarted; enter it again on the "
                    "printer's Job Functions page.",
                    std::string(attribute.name).c_str());
        papplJobSetMessage(job, "The printer's default %s was lost when the server restarted.",
                           std::string(attribute.name).c_str());
        ok = false;
        continue;
      }
      // An empty default means no secret was set, so the attribute is left out.
      if (!value->empty()) request->job.vendor.emplace_back(attribute.name, *value);
      continue;
    }
    // The job's value, otherwise the printer's default; with neither, the attribute is omitted.
    if (!value) value = printerDefault(defaults, attribute);
    if (!value) continue;
    // A secret the job gave is a reference into app->secrets, replaced by the stored value. The
    // reference is kept so sendDocument can forget it once the job is over.
    if (attribute.secret && !value->empty()) {
      std::optional<std::string> secret = app->secrets.find(*value);
      if (!secret) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's %s is no longer known; send the job again.",
                    std::string(attribute.name).c_str());
        // ok stays false but the loop goes on, so every unresolved reference is logged.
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

// Prints the document at `path` in `format` as the job; a device that fails
// partway is opened again and the job sent again whole, so a job is never
// reported printed unless every byte reached the printer. A document that
// cannot be converted fails at once.
bool sendDocument(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, const char* path,
                  std::string_view format) {
  App* app = appOf(papplJobGetPrinter(job));
  PrintRequest request;
  std::vector<std::string> references;
  if (!jobRequest(job, options, app, &request, &references)) {
    // A missing secret fails the job as data-insufficient before the device is touched.
    papplJobSetReasons(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, PAPPL_JREASON_NONE);
    return false;
  }
  // The caller's format wins, since a raster job's PostScript file is sent with the format
  // kPostScript.
  request.format = format;
  pappl_device_t* reopened = nullptr;
  Status printed;
  bool deviceFailed = false;
  // Each pass prints the whole document afresh through a new sink: first PAPPL's device, then
  // reopened ones. The loop ends with the last failure when reopenDevice returns null.
  for (pappl_device_t* target = device; target != nullptr;) {
    DeviceSink sink(job, target);
    printed = printDocument(path != nullptr ? path : "", request, &sink);
    // finish() is only needed once the document was written; its failure counts as a device
    // failure.
    if (printed.isOk() && !sink.finish()) printed = Status::error("cannot send the job", "the printer stopped taking it");
    deviceFailed = sink.failed();
    // A conversion error, with the device still healthy, is never retried, and neither is a
    // cancelled job.
    if (printed.isOk() || !deviceFailed || papplJobIsCanceled(job)) break;
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer failed partway (%s); sending the job again.",
                printed.message().c_str());
    // Only devices opened here are closed here; PAPPL's own device is left to PAPPL.
    if (reopened != nullptr) papplDeviceClose(reopened);
    reopened = target = reopenDevice(job);
  }
  if (reopened != nullptr) papplDeviceClose(reopened);
  // A cancelled job will not run again, so its secret references are forgotten.
  if (papplJobIsCanceled(job)) {
    for (const std::string& reference : references) app->secrets.forget(reference);
    return false;
  }
  // Reaching this means reopenDevice gave up because the server stopped. The references are kept
  // so the queued job can still resolve its secrets at the next start.
  if (!printed.isOk() && deviceFailed) {
    // The server stopped while the printer was away: the job is saved as
    // printing and queued again at the next start (saved_state.h).
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The server stops before the printer came back.");
    return false;
  }
  for (const std::string& reference : references) app->secrets.forget(reference);
  if (!printed.isOk()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", printed.message().c_str());
    papplJobSetMessage(job, "%s", printed.message().c_str());
    // Any remaining failure is reported as a document-format error, with the status text as the
    // job's message.
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  papplJobSetMessage(job, "Printed.");
  return true;
}

// PAPPL's print-file callback for documents already in the driver's format, PostScript here.
bool printJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const char* format = papplJobGetFormat(job);
  return sendDocument(job, options, device, papplJobGetFilename(job), format != nullptr ? format : "");
}

bool filterDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  // A MIME filter receives no print options, so it builds them from the job and frees them
  // afterwards.
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  if (options == nullptr) return false;
  const bool printed = printJob(job, options, device);
  papplJobDeletePrintOptions(options);
  return printed;
}

// Raster documents (PWG and Apple raster, and JPEG and PNG as PAPPL
// decodes them) arrive line by line: they are written as a PostScript
// document in a temporary file, which is then printed like any other.
struct RasterJob {
  // The struct lives in the job's data from rasterStartJob until endRasterJob deletes it. Members
  // are destroyed in reverse order: document, then sink, then files.
  TemporaryFileManager files;
  std::string path;
  int fd = -1;
  std::unique_ptr<FdSink> sink;
  // Writes through sink, which is declared earlier and so is destroyed later.
  std::unique_ptr<RasterDocument> document;
  Status status;
};

RasterJob* rasterJob(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

void endRasterJob(pappl_job_t* job) {
  // The data pointer is cleared, so any later callback finds null and returns false.
  delete rasterJob(job);
  papplJobSetData(job, nullptr);
}

bool rasterFailed(pappl_job_t* job, const Status& status) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", status.message().c_str());
  papplJobSetMessage(job, "%s", status.message().c_str());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  // Failure ends the job data at once, so the remaining page and line callbacks fail without work.
  endRasterJob(job);
  return false;
}

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto raster = std::make_unique<RasterJob>();
  if (Status s = raster->files.newTemporaryFile(&raster->fd); !s.isOk()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", s.message().c_str());
    return false;
  }
  // The file has no name: the job opens it again by its descriptor's.
  raster->path = "/proc/self/fd/" + std::to_string(raster->fd);
  raster->sink = std::make_unique<FdSink>(raster->fd);
  raster->document = std::make_unique<RasterDocument>(raster->sink.get());
  // The job's data now owns the RasterJob.
  papplJobSetData(job, raster.release());
  return true;
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  RasterJob* raster = rasterJob(job);
  if (raster == nullptr) return false;
  const cups_page_header2_t& header = options->header;
  RasterPage page;
  page.width = header.cupsWidth;
  page.height = header.cupsHeight;
  page.bitsPerColor = header.cupsBitsPerColor;
  // For example, 24 bits per pixel at 8 per colour gives 3 colours, and 8 at 8 gives 1. A zero
  // bits-per-colour gives 0 rather than dividing by zero.
  page.colors = header.cupsBitsPerColor > 0 ? header.cupsBitsPerPixel / header.cupsBitsPerColor : 0;
  // Only the black colour space uses 0 for white, meaning no ink; the gray and RGB spaces use 0
  // for black.
  page.zeroIsWhite = header.cupsColorSpace == CUPS_CSPACE_K;
  page.pageWidth = header.PageSize[0];
  page.pageLength = header.PageSize[1];
  // Only these five colour spaces are accepted, whatever isPrintableRaster would say.
  const bool known = header.cupsColorSpace == CUPS_CSPACE_K || header.cupsColorSpace == CUPS_CSPACE_W ||
                     header.cupsColorSpace == CUPS_CSPACE_SW || header.cupsColorSpace == CUPS_CSPACE_RGB ||
                     header.cupsColorSpace == CUPS_CSPACE_SRGB;
  if (!known || !isPrintableRaster(page)) {
    return rasterFailed(job, Status::error("cannot print the raster", "unsupported page header"));
  }
  if (Status s = raster->document->startPage(page); !s.isOk()) return rasterFailed(job, s);
  return true;
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned,
                     const unsigned char* line) {
  RasterJob* raster = rasterJob(job);
  if (raster == nullptr) return false;
  // Each line is as long as the header's bytes per line.
  if (Status s = raster->document->writeLine(line, options->header.cupsBytesPerLine); !s.isOk()) {
    return rasterFailed(job, s);
  }
  return true;
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  RasterJob* raster = rasterJob(job);
  if (raster == nullptr) return false;
  if (Status s = raster->document->endPage(); !s.isOk()) return rasterFailed(job, s);
  return true;
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  RasterJob* raster = rasterJob(job);
  if (raster == nullptr) return false;
  if (Status s = raster->document->finish(); !s.isOk()) return rasterFailed(job, s);
  // finish() completes the PostScript file, which sendDocument then reads through the descriptor
  // path as PostScript.
  const bool printed = sendDocument(job, options, device, raster->path.c_str(), kPostScript);
  endRasterJob(job);
  return printed;
}

pappl_media_col_t mediaCol(const char* size, const char* source, const char* type) {
  pappl_media_col_t col{};
  // An unknown size name gets zero width and length. snprintf cuts any name longer than its field.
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
        // keywords holds the strings that values points into, so it must not grow once values is
        // built.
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
        // The default text is read with atoi, so a non-numeric default becomes 0.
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
  // The App pointer, read back by appOf in every job callback.
  data->extension = cbdata;
  data->printfile_cb = printJob;
  data->rstartjob_cb = rasterStartJob;
  data->rstartpage_cb = rasterStartPage;
  data->rwriteline_cb = rasterWriteLine;
  data->rendpage_cb = rasterEndPage;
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
    // Every source is reported loaded with the first size and the first type, and the first
    // source's media becomes the default.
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
  // Printers are added automatically only when their device ID contains the model field of
  // kDrivers' device ID.
  if (deviceId != nullptr && std::string_view(deviceId).find("MDL:Velmora Office") != std::string_view::npos) {
    return kDriverName;
  }
  return nullptr;
}

// ---- The system -----------------------------------------------------------

void printerCreated(pappl_printer_t* printer, void* data) { addFunctionsPage(printer, static_cast<App*>(data)); }

// An empty value counts as absent; for example, state-directory= gives the default.
std::string optionOr(int numOptions, cups_option_t* options, const char* name, const std::string& fallback) {
  const char* value = cupsGetOption(name, numOptions, options);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Creates missing parents by recursion, each with mode 0700. For /a/b/c with /a missing, ENOENT
// leads to /a/b and then /a, and each is made on the way back. An existing directory counts as
// success.
bool makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = path.find_last_of('/');
  // A path with no slash, or whose only slash is the leading one, has no parent to make.
  if (slash == std::string::npos || slash == 0) return false;
  return makeDirectory(path.substr(0, slash)) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

std::string defaultStateDirectory() {
  // Root uses the system directory. Others use XDG_STATE_HOME only when it is absolute, else their
  // home, or /tmp when HOME is unset.
  if (::getuid() == 0) return "/var/lib/velfilter-app";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/velfilter-app";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/state/velfilter-app";
}

// Any other name, including a misspelt one, logs at info.
pappl_loglevel_t logLevel(const std::string& name) {
  if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (name == "warn") return PAPPL_LOGLEVEL_WARN;
  if (name == "error") return PAPPL_LOGLEVEL_ERROR;
  return PAPPL_LOGLEVEL_INFO;
}

pappl_pr_driver_t kDrivers[] = {{kDriverName, kMakeAndModel, "MFG:Velmora;MDL:Velmora Office;CMD:POSTSCRIPT;", nullptr}};

// PAPPL 1.3 loads the saved jobs but starts none of them until another job
// arrives: once the server runs, each printer looks at its queue (through
// PAPPL's own check, written for 1.3.1).
bool startSavedJobs(pappl_system_t* system, void*) {
  // Each printer is checked once when the timer fires.
  papplSystemIteratePrinters(
      system, [](pappl_printer_t* printer, void*) { _papplPrinterCheckJobs(printer); }, nullptr);
  // Returning false ends the timer, so this runs once.
  return false;
}

bool saveState(pappl_system_t* system, void* data) {
  // Every save goes to the state file systemCallback chose.
  return papplSystemSaveState(system, static_cast<App*>(data)->stateFile.c_str());
}

pappl_system_t* systemCallback(int numOptions, cups_option_t* options, void* data) {
  App* app = static_cast<App*>(data);
  const std::string stateDirectory = optionOr(numOptions, options, "state-directory", defaultStateDirectory());
  const std::string spoolDirectory = optionOr(numOptions, options, "spool-directory",
                                              ::getuid() == 0 ? "/var/spool/velfilter-app" : stateDirectory + "/spool");
  const std::string listen = optionOr(numOptions, options, "listen", "localhost");
  const std::string logFile = optionOr(numOptions, options, "log-file", stateDirectory + "/velfilter-app.log");
  // A non-numeric server-port becomes 0.
  const int port = std::atoi(optionOr(numOptions, options, "server-port", std::to_string(kDefaultPort)).c_str());
  if (!makeDirectory(stateDirectory) || !makeDirectory(spoolDirectory)) {
    fprintf(stderr, "velfilter-app: cannot make %s or %s: %s\n", stateDirectory.c_str(), spoolDirectory.c_str(),
            strerror(errno));
    return nullptr;
  }

  // Settings are changed by the members of the admin group, who log in with
  // their system password (PAM); "none" leaves them to anyone on this
  // computer. A group that does not exist would let every user in.
  const std::string authService = optionOr(numOptions, options, "auth-service", kAuthService);
  const std::string adminGroup = optionOr(numOptions, options, "admin-group", kAdminGroup);
  // auth-service=none skips both the group lookup and the administrator check.
  const bool checksPasswords = authService != "none";
  if (checksPasswords) {
    // The group must exist, since a missing one would let every user in.
    const group* admins = ::getgrnam(adminGroup.c_str());
    if (admins == nullptr) {
      fprintf(stderr, "velfilter-app: there is no group %s to name the administrators (admin-group)\n",
              adminGroup.c_str());
      return nullptr;
    }
    app->administrators.pamService = authService;
    app->administrators.group = admins->gr_gid;
  }

  // No TLS: from other computers, the pages that change settings are
  // refused (a password would cross the network in the clear).
  pappl_system_t* system = papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS,
      "Velmora Printer Application", port, "_print,_universal", spoolDirectory.c_str(), logFile.c_str(),
      logLevel(optionOr(numOptions, options, "log-level", "info")), nullptr, false);
  if (system == nullptr) return nullptr;
  if (checksPasswords) {
    papplSystemSetAdminGroup(system, adminGroup.c_str());
    // The admin group is set on the system before the request check is installed.
    requireAdministrators(system, &app->administrators);
  }
  // The labels' strings replace PAPPL's English texts for the app's own keys.
  papplSystemAddStringsData(system, "/en.strings", "en", app->strings.c_str());
  if (!papplSystemAddListeners(system, listen.c_str())) {
    fprintf(stderr, "velfilter-app: cannot listen on %s port %d\n", listen.c_str(), port);
    // The system is deleted when it cannot listen, so nothing is left half-made.
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetFooterHTML(system, kFooter);
  papplSystemSetPrinterDrivers(system, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]), kDrivers,
                               autoAddCallback, printerCreated, driverCallback, app);
  // Only PDF and text pass through filterDocument. PostScript matches the driver's format and
  // reaches printJob directly.
  papplSystemAddMIMEFilter(system, kPdfLiteral, "application/postscript", filterDocument, app);
  papplSystemAddMIMEFilter(system, kTextLiteral, "application/postscript", filterDocument, app);

  app->stateFile = stateDirectory + "/velfilter-app.state";
  // Interrupted jobs are queued again in the file before PAPPL loads it, so the load sees them as
  // waiting. A failure is only reported and startup goes on.
  if (!requeueInterruptedJobsInFile(app->stateFile)) {
    fprintf(stderr, "velfilter-app: cannot queue again the jobs interrupted in %s: %s\n", app->stateFile.c_str(),
            strerror(errno));
  }
  papplSystemLoadState(system, app->stateFile.c_str());
  papplSystemSetSaveCallback(system, saveState, app);
  // The timer fires one second after start, once the server is running, to start the saved jobs.
  papplSystemAddTimerCallback(system, time(nullptr) + 1, 0, startSavedJobs, nullptr);
  return system;
}

}  // namespace

int runPrinterApp(int argc, char** argv) {
  App app;
  std::vector<AttributeLabels> media;
  // Media labels are read only when the option labels were.
  Status read = readOptionLabels(&app.labels);
  if (read.isOk()) read = readMediaLabels(&media);
  if (!read.isOk()) {
    fprintf(stderr, "velfilter-app: %s\n", read.message().c_str());
    return 1;
  }
  app.strings = stringsText(app.labels) + stringsText(media);
  // Both sets are installed before the server starts, as usePrinterWords requires.
  usePrinterWords(app.labels);
  usePrinterWords(media);
  guardRequests(&app);
  // app lives on this stack until papplMainloop returns, which covers every callback given its
  // address.
  return papplMainloop(argc, argv, VELFILTER_VERSION, kFooter, static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]),
                       kDrivers, autoAddCallback, driverCallback, nullptr, nullptr, systemCallback, nullptr, &app);
}

}  // namespace velfilter::app
