#include "front/entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "convert/converter.h"
#include "front/staging.h"
#include "front/system_version.h"
#include "support/io.h"
#include "support/text_helpers.h"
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

// An empty job name takes the job title, an empty owner the user name.
void setJobAndUserNameIfNotSet(TicketVariables* ticket, const char* jobName, const char* userName) {
  std::string* name = ticket->find(ticket::kJobNameValue);
  if (jobName != nullptr && name->empty()) *name = decodeArgument(jobName);
  std::string* owner = ticket->find(ticket::kJobOwner);
  if (userName != nullptr && owner->empty()) *owner = decodeArgument(userName);
}

}  // namespace

int runFilter(int argc, char** argv) {
  if (argc < 6) return kExitTooFewArguments;

  TemporaryFileManager temporaryFiles;
  int stagingFd = -1;
  if (Status status = temporaryFiles.newTemporaryFile(&stagingFd); !status.isOk()) {
    return reportFailure(status);
  }

  JobContext context;
  getSystemVersion(&context.version);
  TicketVariables ticket;
  if (PrintTicketParser::parseAndRecordInside(argv[5], &ticket)) {
    setJobAndUserNameIfNotSet(&ticket, argv[3], argv[2]);
  }
  context.ticket = &ticket;

  int inputFd = STDIN_FILENO;
  if (argc > 6) {
    int opened = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (opened >= 0) inputFd = opened;  // a job file that cannot be opened: standard input
  }
  Status staged = dumpRawPrintableIntoTempFile(inputFd, stagingFd, &context.totalPageNum);
  ::close(inputFd);
  if (!staged.isOk()) return reportFailure(staged);

  FdSource input(stagingFd);
  FdSink output(STDOUT_FILENO);
  PrintableDataConverter converter(&input, &output, context);
  if (Status converted = converter.convertPrintable(); !converted.isOk()) {
    return reportFailure(converted);
  }
  return 0;
}

}  // namespace velfilter
