/*
 * Builds a job's control texts from the built-in printer description and splices them into a
 * PostScript document as it is copied. makeJobControl marks the PPD's defaults and then the job's
 * options. From the marked description it collects the feature code, the copy count, the chosen
 * page size, and the PJL start and end, which it writes through in-memory streams.
 * writeWithJobControl only reads the JobControl that makeJobControl filled in. It queues the PJL
 * start, scans lines until the setup code is placed, copies the rest in raw blocks, and ends with
 * the PJL end.
 */
#include "app/job_control.h"

#include <cstdio>
#include <cstdlib>

#include "app/ppd_file.h"
#include "support/file_parser.h"
#include "support/output_buffer.h"

// The PPD calls are deprecated by the library (see ppd_file.h).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velfilter::app {

namespace {

// A FILE that collects what is written to it, for the library calls that
// write PJL to a stream.
class MemoryStream {
 public:
  // data_ and size_ are declared before file_, so they are initialized before open_memstream gets
  // their addresses; a failed open leaves file_ null.
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    // Closing first finalizes the stream's buffer into data_, which the caller owns and frees
    // here; free does nothing when no buffer was made.
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* file() { return file_; }
  std::string take() {
    // The flush brings data_ and size_ up to date with everything written, and the text is copied
    // out. This needs a non-null file_, which makeJobControl checks before any take().
    std::fflush(file_);
    return std::string(data_ != nullptr ? data_ : "", size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  FILE* file_;
};

// The copy count, as the spooler's filter writes it for a printer that
// makes the copies itself.
std::string copiesCode(int copies) {
  // One copy or fewer adds nothing. For 3 copies, the code sets NumCopies 3 through setpagedevice
  // on language level 2 or later, and otherwise puts 3 into #copies in userdict.
  if (copies <= 1) return {};
  const std::string n = std::to_string(copies);
  return "%RBIBeginNonPPDFeature: *NumCopies " + n + "\n" + n +
         "/languagelevel where{pop languagelevel 2 ge}{false}ifelse\n"
         "{1 dict begin/NumCopies exch def currentdict end setpagedevice}\n"
         "{userdict/#copies 3 -1 roll put}ifelse\n"
         "%RBIEndNonPPDFeature\n";
}

// The value as the feature code receives it. The library writes a typed
// text as a PostScript string and escapes its parentheses, but not a
// backslash: one at the end would leave the string open, so backslashes are
// doubled here.
std::string markedValue(const Option& option) {
  const VendorAttribute* attribute = findVendorAttribute(attributeForOption(option.first));
  if (attribute == nullptr || attribute->syntax != Syntax::kText) return option.second;
  std::string value;
  for (char c : option.second) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool startsWith(const std::string& line, std::string_view prefix) {
  return std::string_view(line).starts_with(prefix);
}

// Queued before the setup section whenever no %%BeginProlog was seen, so setup never comes before
// a prolog.
constexpr std::string_view kEmptyProlog = "%%BeginProlog\n%%EndProlog\n";

}  // namespace

Status makeJobControl(const std::vector<Option>& options, int copies, int jobId,
                      std::string_view user, std::string_view title, JobControl* control) {
  Status opened = Status::ok();
  PpdFile ppd = openPrinterDescription(&opened);
  // When the description cannot be opened, its reason is returned and control is left untouched.
  if (!ppd) return opened;

  // Defaults are marked first so that an option absent from the list keeps the PPD's default;
  // cupsMarkOptions then overrides only the listed ones.
  ppdMarkDefaults(ppd.get());
  cups_option_t* marked = nullptr;
  int count = 0;
  for (const Option& option : options) {
    count = cupsAddOption(option.first.c_str(), markedValue(option).c_str(), count, &marked);
  }
  cupsMarkOptions(ppd.get(), count, marked);
  cupsFreeOptions(count, marked);

  control->setupCode.clear();
  // The document section comes before the any-order section. The clear above means a reused
  // control never keeps older code.
  for (ppd_section_t section : {PPD_ORDER_DOCUMENT, PPD_ORDER_ANY}) {
    char* code = ppdEmitString(ppd.get(), section, 0.0f);
    if (code != nullptr) control->setupCode += code;
    std::free(code);
  }
  control->setupCode += copiesCode(copies);
  // With a null name, the marked size is returned; when there is none, pageWidth and pageLength
  // keep their previous values.
  if (ppd_size_t* size = ppdPageSize(ppd.get(), nullptr)) {
    control->pageWidth = static_cast<int>(size->width);
    control->pageLength = static_cast<int>(size->length);
  }

  // These copies give the library NUL-terminated strings, which a string_view need not provide.
  const std::string userText(user);
  const std::string titleText(title);
  MemoryStream begin;
  MemoryStream end;
  if (begin.file() == nullptr || end.file() == nullptr) {
    return Status::error("cannot write the job control", "out of memory");
  }
  ppdEmitJCL(ppd.get(), begin.file(), jobId, userText.c_str(), titleText.c_str());
  ppdEmitJCLEnd(ppd.get(), end.file());
  control->jclBegin = begin.take();
  control->jclEnd = end.take();
  return Status::ok();
}

Status writeWithJobControl(ByteSource* document, const JobControl& control, ByteSink* out) {
  OutputBuffer output(out);
  FileParser reader(document, &output);
  // The PJL start goes out first. An empty document has no first line, so inserted starts true,
  // and the output is only the PJL start and end.
  output.queue(control.jclBegin);
  const std::string setupSection = "%%BeginSetup\n" + control.setupCode + "%%EndSetup\n";

  const std::string* line = reader.nextLine();
  // Only the first line decides: anything not starting with %!PS-Adobe- gets a one-page header,
  // prolog and setup, and everything after it is copied raw below.
  if (line != nullptr && !startsWith(*line, "%!PS-Adobe-")) {
    // No structure to follow: the whole document is one page.
    output.queue("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n");
    output.queue(kEmptyProlog);
    output.queue(setupSection);
    output.queue("%%Page: 1 1\n");
    output.queue(std::string_view(*line));
    line = nullptr;
  }

  // Once inserted is set, the loop reads no more lines and the rest of the document goes through
  // readRaw unparsed.
  bool inserted = line == nullptr;
  bool prologSeen = false;
  // This is the nesting depth of %%BeginDocument blocks; comments inside them belong to the
  // embedded file. An %%EndDocument at depth 0 is ignored.
  int embedded = 0;
  for (; line != nullptr && !inserted; line = inserted ? nullptr : reader.nextLine()) {
    const std::string_view bytes = std::string_view(*line);
    if (startsWith(*line, "%%BeginDocument")) ++embedded;
    if (startsWith(*line, "%%EndDocument") && embedded > 0) --embedded;
    if (embedded > 0 || !startsWith(*line, "%%")) {
      output.queue(bytes);
      continue;
    }
    if (startsWith(*line, "%%BeginProlog")) prologSeen = true;
    // An existing setup section receives the bare code right after its opening line, and the
    // document's own %%EndSetup closes it.
    if (startsWith(*line, "%%BeginSetup")) {
      if (!prologSeen) output.queue(kEmptyProlog);
      output.queue(bytes);
      output.queue(control.setupCode);
      inserted = true;
    } else if (startsWith(*line, "%%Page:") || startsWith(*line, "%%Trailer") ||
               startsWith(*line, "%%EOF")) {
      if (!prologSeen) output.queue(kEmptyProlog);
      output.queue(setupSection);
      output.queue(bytes);
      inserted = true;
    } else {
      output.queue(bytes);
    }
  }
  // Reached when the lines ran out before any setup, page, trailer or EOF comment.
  if (!inserted) {
    // A document that ended before any page.
    if (!prologSeen) output.queue(kEmptyProlog);
    output.queue(setupSection);
  }

  char block[64 * 1024];
  // A failed direct write stops the copy; its status is returned below, ahead of any read error.
  for (std::size_t n; (n = reader.readRaw(block, sizeof block)) > 0;) {
    if (!output.writeDirect(std::string_view(block, n))) break;
  }
  // The PJL end is queued even after a failed copy, so it is never skipped when the document was
  // cut short by a read error.
  output.queue(control.jclEnd);
  output.flush();
  if (!output.status().isOk()) return output.status();
  if (reader.readFailed()) return Status::fromErrno("cannot read the document", reader.readErrno());
  return Status::ok();
}

}  // namespace velfilter::app

