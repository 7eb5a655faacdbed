/*
 * Turns one job's document into the printer's bytes in two passes over temporary files. First the
 * document becomes PostScript with the job control added: a PDF through a spawned Ghostscript read
 * over a pipe, plain text through an intermediate PostScript file, PostScript as it is. Then that
 * file is staged and handed with a ticket to the filter's converter, the only code here that
 * writes to the device. makeTicket builds that ticket and also serves unsupportedAttributes. Every
 * written file is rewound before the next stage reads it.
 */
#include "app/print_job.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/job_control.h"
#include "app/text_document.h"
#include "convert/converter.h"
#include "convert/watermark_options.h"
#include "front/entry.h"
#include "front/staging.h"
#include "front/system_version.h"
#include "ticket/option_check.h"
#include "ticket/print_ticket_parser.h"

// The process environment, handed unchanged to Ghostscript as its own.
extern char** environ;

namespace velfilter::app {

namespace {

// Ghostscript turning a PDF into PostScript, as the spooler's PDF filter
// runs it by default: its messages go to the error file, the PostScript to
// the pipe.
class PdfToPostScript {
 public:
  PdfToPostScript() = default;
  // The object owns a child process and the read end of its pipe, so a copy would close that
  // descriptor and wait for the child twice.
  PdfToPostScript(const PdfToPostScript&) = delete;
  PdfToPostScript& operator=(const PdfToPostScript&) = delete;
  // A converter still running on an early return is reaped here. Closing the read end first means
  // a Ghostscript blocked on a full pipe fails its write instead of leaving the wait hanging.
  ~PdfToPostScript() {
    if (readFd_ >= 0) ::close(readFd_);
    if (pid_ > 0) wait();
  }

  Status start(const std::string& path, int errorFd) {
    int fds[2];
    // Both ends are close-on-exec. Only the copy that dup2 makes on standard output survives in
    // the child, so the child holds no stray write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Status::fromErrno("cannot start Ghostscript", errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    // Standard input comes from /dev/null, so Ghostscript never reads the app's own input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string input = path;
    // -sstdout=%stderr sends anything the PDF itself prints to the error file, keeping the pipe
    // for ps2write's output alone. The -- makes the path the input file even when it begins with a
    // dash.
    const char* argv[] = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                          "-dPDFSTOPONERROR", "-sstdout=%stderr", "-sDEVICE=ps2write", "-dLanguageLevel=3",
                          "-sOutputFile=%stdout", "--", input.c_str(), nullptr};
    const int spawned = posix_spawnp(&pid_, "gs", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed whether or not the spawn worked, so the reader sees end of
    // file once Ghostscript exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      pid_ = -1;
      // posix_spawnp returns its error number rather than setting errno, so that value is the one
      // reported.
      return Status::fromErrno("cannot start Ghostscript", spawned);
    }
    readFd_ = fds[0];
    return Status::ok();
  }

  // The pipe's read end, valid between a successful start() and wait(), otherwise -1.
  int output() const { return readFd_; }

  /// Waits for Ghostscript; true when it read the whole document.
  bool wait() {
    // The read end is closed before waiting, so a child still writing gets a broken pipe and exits
    // instead of blocking.
    if (readFd_ >= 0) {
      ::close(readFd_);
      readFd_ = -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Only a normal exit with status 0 counts; a child ended by a signal such as SIGPIPE is a
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
};

// The first line of Ghostscript's messages, as the reason a PDF failed.
std::string firstLine(int fd) {
  // pread at offset 0 reads from the start whatever the file's offset, at most 255 bytes. A failed
  // read (n of -1) yields an empty string.
  char text[256] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Without a newline, npos keeps the whole text. An empty error file gives the fixed reason
  // instead.
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "Ghostscript failed" : line;
}

Status rewind(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Status::fromErrno("cannot read the staged job", errno);
  return Status::ok();
}

}  // namespace

// The options are encoded into one string and parsed as the filter parses its options. Text
// options are normalized only when parsing succeeds, and the names are filled in either way.
TicketVariables makeTicket(const std::vector<Option>& options, const std::string& user,
                           const std::string& title) {
  TicketVariables ticket;
  const std::string encoded = encodeOptions(options);
  if (PrintTicketParser::parseAndRecordInside(encoded.c_str(), &ticket)) normalizeTextOptions(&ticket);
  setJobAndUserNameIfNotSet(&ticket, title.c_str(), user.c_str());
  return ticket;
}

// Names are kept in first-seen order, and note drops repeats by a linear search. A value outside
// its -supported and an option of the same attribute ignored by the ticket give one name.
std::vector<std::string> unsupportedAttributes(const JobRequest& request) {
  std::vector<std::string> names;
  auto note = [&names](std::string_view name) {
    for (const std::string& known : names) {
      if (known == name) return;
    }
    names.emplace_back(name);
  };
  for (const auto& [name, value] : request.vendor) {
    const VendorAttribute* attribute = findVendorAttribute(name);
    if (attribute == nullptr || !isSupportedValue(*attribute, value)) note(name);
  }
  // Empty user and title suffice: only the options the ticket ignores, plus the watermark options
  // it cannot use, are read. Each is mapped back to its attribute, and one with no attribute is
  // skipped.
  const TicketVariables ticket = makeTicket(printerOptions(request), "", "");
  std::vector<std::string_view> ignored = ignoredOptions(ticket);
  const std::vector<std::string_view> watermark = readWatermarkOptions(ticket).ignored;
  ignored.insert(ignored.end(), watermark.begin(), watermark.end());
  for (std::string_view option : ignored) {
    const std::string_view name = attributeForOption(option);
    if (!name.empty()) note(name);
  }
  return names;
}

Status printDocument(const std::string& path, const PrintRequest& request, ByteSink* device) {
  const std::vector<Option> options = printerOptions(request.job);
  // The job control is made before any file exists, so a bad option fails without touching the
  // disk.
  JobControl control;
  if (Status made = makeJobControl(options, request.job.copies, request.jobId, request.user,
                                   request.title, &control);
      !made.isOk()) {
    return made;
  }

  TemporaryFileManager files;
  int postscriptFd = -1;
  int stagingFd = -1;
  if (Status s = files.newTemporaryFile(&postscriptFd); !s.isOk()) return s;
  if (Status s = files.newTemporaryFile(&stagingFd); !s.isOk()) return s;

  // The document as PostScript with the job control, in a file of its own.
  const int documentFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The document is opened for every format, which checks that it can be read. The PDF branch
  // closes it at once because Ghostscript opens the path itself.
  if (documentFd < 0) return Status::fromErrno("cannot open the document", errno);
  FdSink postscript(postscriptFd);
  Status written;
  if (request.format == kPdf) {
    ::close(documentFd);
    int errorFd = -1;
    // Ghostscript's messages go to their own temporary file so firstLine can report the reason
    // after a failure.
    if (Status s = files.newTemporaryFile(&errorFd); !s.isOk()) return s;
    PdfToPostScript gs;
    if (Status s = gs.start(path, errorFd); !s.isOk()) return s;
    FdSource converted(gs.output());
    written = writeWithJobControl(&converted, control, &postscript);
    // The exit status is checked once the pipe has been consumed. A nonzero exit replaces the
    // writing status with Ghostscript's first line.
    if (!gs.wait()) return Status::error("cannot read the PDF document", firstLine(errorFd));
  } else if (request.format == kText) {
    int textFd = -1;
    Status s = files.newTemporaryFile(&textFd);
    FdSource text(documentFd);
    FdSink textOut(textFd);
    // The text is laid out for the page size the job control chose, so text pages match the job's
    // paper.
    if (s.isOk()) s = writeTextDocument(&text, control.pageWidth, control.pageLength, &textOut);
    ::close(documentFd);
    if (!s.isOk()) return s;
    if (s = rewind(textFd); !s.isOk()) return s;
    FdSource textPostScript(textFd);
    written = writeWithJobControl(&textPostScript, control, &postscript);
  } else {
    FdSource document(documentFd);
    written = writeWithJobControl(&document, control, &postscript);
    ::close(documentFd);
  }
  // Up to here nothing has reached the device; a broken document returns before staging.
  if (!written.isOk()) return written;

  // Staged and converted as the filter does it.
  if (Status s = rewind(postscriptFd); !s.isOk()) return s;
  JobContext context;
  getSystemVersion(&context.version);
  // The staged copy is written from the rewound PostScript, and its page total goes into the
  // context the converter reads.
  if (Status s = dumpRawPrintableIntoTempFile(postscriptFd, stagingFd, &context.totalPageNum); !s.isOk()) {
    return s;
  }
  // The ticket is made again with the real user and title. context keeps only a pointer to it,
  // which stays valid because both outlive the converter.
  const TicketVariables ticket = makeTicket(options, request.user, request.title);
  context.ticket = &ticket;
  FdSource staged(stagingFd);
  PrintableDataConverter converter(&staged, device, context);
  return converter.convertPrintable();
}

}  // namespace velfilter::app
