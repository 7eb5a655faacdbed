#include "front/entry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "convert/converter.h"
#include "convert/watermark_options.h"
#include "front/staging.h"
#include "front/system_version.h"
#include "support/io.h"
#include "support/text_helpers.h"
#include "ticket/option_check.h"
#include "ticket/print_ticket_parser.h"
#include "ticket/ticket_variables.h"

namespace velfilter {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitTooFewArguments = 255;

int reportFailure(const Status& status) {
  std::string line = "ERROR: " + status.message() + "\n";
  writeAll(STDERR_FILENO, line.data(), line.size());
  return kExitFailure;
}

// One line per option whose value the job goes without, so that the spooler
// shows why. The line names the option alone: a value may be a password.
void warnIgnoredOptions(const TicketVariables& ticket) {
  std::vector<std::string_view> names = ignoredOptions(ticket);
  const std::vector<std::string_view> watermark = readWatermarkOptions(ticket).ignored;
  names.insert(names.end(), watermark.begin(), watermark.end());
  for (std::string_view name : names) {
    std::string line = "WARNING: ";
    line.append(name).append(": value not understood, ignored\n");
    writeAll(STDERR_FILENO, line.data(), line.size());
  }
}

// One line per option understood but not carried out as asked (options the
// print dialog's constraints keep apart, given together with lp -o), saying
// what the job gets instead.
void warnOptionsNotAsAsked(const TicketVariables& ticket) {
  for (const OptionNote& note : optionsNotAsAsked(ticket)) {
    std::string line = "WARNING: ";
    line.append(note.name).append(": ").append(note.text).append("\n");
    writeAll(STDERR_FILENO, line.data(), line.size());
  }
}

// An argument in the form of an options-string value: each backslash
// escaped. The spooler never escapes the user and title arguments, so a
// backslash there is part of the name ("DOMAIN\user", "C:\temp\r.txt"),
// while the name variables hold escaped text whose escapes come off when the
// names go into the job.
std::string asOptionValue(std::string_view argument) {
  std::string value;
  value.reserve(argument.size());
  for (char c : argument) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

// Standard descriptors the spooler left closed are held on /dev/null, so
// that the staging file can never take their number (output written into the
// staged job). Returns which of them were closed, bit n for descriptor n.
int holdClosedStandardDescriptors() {
  int closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    closed |= 1 << fd;
    int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  return closed;
}

// Larger pipe buffers on standard input and output: the job crosses each
// pipe in fewer, bigger steps, with fewer switches between the filter and
// its neighbours. Only speed is at stake; a descriptor that is not a pipe,
// or a system that refuses the size, is left as it is.
void enlargePipes() {
  constexpr int kPipeSize = 1 << 20;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
  }
}

// The job file, or standard input when none is named. A named file that
// cannot be opened for reading, or is a directory, is an error: printing
// standard input instead would print the wrong job.
Status openJobFile(const char* path, int* fd) {
  *fd = STDIN_FILENO;
  if (path == nullptr) return Status::ok();
  int opened = ::open(path, O_RDONLY | O_CLOEXEC);
  if (opened < 0) return Status::fromErrno("cannot open job file", errno);
  struct stat info {};
  if (::fstat(opened, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(opened);
    return Status::fromErrno("cannot open job file", EISDIR);
  }
  *fd = opened;
  return Status::ok();
}

}  // namespace

void setJobAndUserNameIfNotSet(TicketVariables* ticket, const char* jobName, const char* userName) {
  std::string* name = ticket->find(ticket::kJobNameValue);
  if (jobName != nullptr && name->empty()) *name = asOptionValue(decodeArgument(jobName));
  std::string* owner = ticket->find(ticket::kJobOwner);
  if (userName != nullptr && owner->empty()) *owner = asOptionValue(decodeArgument(userName));
}

int runFilter(int argc, char** argv) {
  if (argc < 6) return kExitTooFewArguments;
  const int closedStandard = holdClosedStandardDescriptors();
  if (closedStandard & (1 << STDOUT_FILENO)) {
    return reportFailure(Status::fromErrno("cannot write output", EBADF));
  }

  enlargePipes();
  TemporaryFileManager temporaryFiles;

  JobContext context;
  getSystemVersion(&context.version);
  TicketVariables ticket;
  if (PrintTicketParser::parseAndRecordInside(argv[5], &ticket)) {
    normalizeTextOptions(&ticket);
    setJobAndUserNameIfNotSet(&ticket, argv[3], argv[2]);
  }
  warnIgnoredOptions(ticket);
  warnOptionsNotAsAsked(ticket);
  context.ticket = &ticket;

  int inputFd = STDIN_FILENO;
  if (Status opened = openJobFile(argc > 6 ? argv[6] : nullptr, &inputFd); !opened.isOk()) {
    return reportFailure(opened);
  }
  if (inputFd == STDIN_FILENO && (closedStandard & (1 << STDIN_FILENO))) {
    return reportFailure(Status::fromErrno("cannot read job", EBADF));
  }
  int jobFd = -1;
  // Where the page stream will be scanned, staging notes where its comment
  // lines can be, while the job still arrives.
  CommentLineMap commentLines;
  const bool scansPages = readJobSettings(ticket, context.version).publishingRequested();
  Status staged = openJobForReading(inputFd, argc > 6, &temporaryFiles, &jobFd,
                                    &context.totalPageNum, scansPages ? &commentLines : nullptr);
  if (scansPages) context.commentLines = &commentLines;
  if (jobFd != inputFd) ::close(inputFd);
  if (!staged.isOk()) return reportFailure(staged);

  FdSource input(jobFd);
  FdSink output(STDOUT_FILENO);
  PrintableDataConverter converter(&input, &output, context);
  if (Status converted = converter.convertPrintable(); !converted.isOk()) {
    return reportFailure(converted);
  }
  return 0;
}

}  // namespace velfilter
