// One job of the app, from its document to the printer's bytes: the
// document as PostScript (a PDF through Ghostscript's PostScript writer,
// plain text through text_document.h), the job control of the printer
// description added (job_control.h), the result staged and converted by the
// filter's converter, exactly as the filter converts a job behind the
// spooler. Nothing reaches the printer before the document has been read
// whole, so a broken document sends nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/job_options.h"
#include "support/io.h"
#include "support/status.h"
#include "ticket/ticket_variables.h"

namespace velfilter::app {

/// The document formats the app prints.
inline constexpr std::string_view kPostScript = "application/postscript";
inline constexpr std::string_view kPdf = "application/pdf";
inline constexpr std::string_view kText = "text/plain";

struct PrintRequest {
  JobRequest job;
  int jobId = 0;
  std::string user;   // the job's owner
  std::string title;  // the job's name
  std::string format;
};

/// The filter's ticket for the options, read as the filter reads its
/// options string, with the job and user names filled in where no option
/// names them.
TicketVariables makeTicket(const std::vector<Option>& options, const std::string& user,
                           const std::string& title);

/// The vendor attributes of the request whose values the job could not use:
/// a value outside the attribute's -supported, or one the filter would not
/// understand (an insert page list such as "5,3"). Each name once.
std::vector<std::string> unsupportedAttributes(const JobRequest& request);

/// Prints the document at `path` in the request's format to the device.
/// Returns an error, and has written nothing to the device, when the
/// document could not be read or converted to PostScript.
Status printDocument(const std::string& path, const PrintRequest& request, ByteSink* device);

}  // namespace velfilter::app
