// PrintableDataConverter: turns the staged PostScript job into the job
// stream the printer receives.
//
// One converter serves one job. convertPrintable reads the job's settings
// once (loadJobInfo) and runs the passes in a fixed order over one line
// reader and one output buffer: convertHeader, convertProlog,
// convertJobSetup, outputRestOfJob (which hands the page stream to
// processPublishingFuncs). Each pass is a function with its contract in its
// own header; it gets what it reads as arguments and returns what it found.
// The converter keeps those values, and only the converter stores them:
//
//   settings   the options and arguments, read once (job_settings.h)
//   layout     page count and pages per sheet (header pass), printerComposesNup (prolog pass)
//   setup      the captured media texts and two-sidedness (setup pass)
//   coverPlan  every cover decision, settled as the passes go (cover_plan.h)
//
// They are public so that a pass can be run and checked on its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "convert/cover_plan.h"
#include "convert/job_settings.h"
#include "convert/job_stream.h"
#include "convert/page_layout.h"
#include "convert/setup_pass.h"
#include "support/comment_line_map.h"
#include "support/file_parser.h"
#include "support/io.h"
#include "support/output_buffer.h"
#include "support/status.h"
#include "ticket/ticket_variables.h"

namespace velfilter {

/// What the converter needs from the front end besides its input and output.
struct JobContext {
  const TicketVariables* ticket = nullptr;
  SystemVersion version;
  /// Page count the staged job states in its tail, else in its header comments; 0 when none.
  std::int32_t totalPageNum = 0;
  /// The staged job's lines that begin with '%', when staging noted them.
  const CommentLineMap* commentLines = nullptr;
};

class PrintableDataConverter {
 public:
  /// REQUIRES: input, output and context.ticket outlive the converter.
  PrintableDataConverter(ByteSource* input, ByteSink* output, JobContext context);
  PrintableDataConverter(const PrintableDataConverter&) = delete;
  PrintableDataConverter& operator=(const PrintableDataConverter&) = delete;

  /// Runs every pass. Returns an error when the output could not be written
  /// whole or the input could not be read to its end.
  Status convertPrintable();

  // The passes, in order, each on the values the ones before it left.
  void loadJobInfo(const TicketVariables& ticket);
  void convertHeader();
  void convertProlog();
  void convertJobSetup();
  void outputRestOfJob();
  /// The publishing pass alone, from the input's first unread byte.
  void processPublishingFuncs(std::string_view startText);

  void flushWriteBuffer() { out.flush(); }

  FileParser printableData;
  OutputBuffer out;
  JobContext context;

  JobSettings settings;
  PageLayout layout;
  SetupFindings setup;
  CoverPlan coverPlan;

 private:
  JobStream stream() { return JobStream{printableData, out}; }
};

}  // namespace velfilter
