// PrintableDataConverter: turns the staged PostScript job into the job
// stream the printer receives.
//
// One converter serves one job. convertPrintable runs the passes in a fixed
// order over one line reader: loadJobInfo, convertHeader, convertProlog,
// convertJobSetup, outputRestOfJob. Each line pass starts on the reader's
// current line, which the previous pass read but did not write, and stops on
// the first line it has not written. Everything goes out through one output
// buffer; after the setup section the page stream writes directly.
//
// The fields are the state the passes share: the ticket settings (set once by
// loadJobInfo), nup and pdfFlag (header and prolog passes), the captured
// media texts and duplexFlag (setup pass). A pass's own working state lives
// in that pass. Fields are public so that a pass can be run and checked on
// its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/job_info.h"
#include "convert/nup_style.h"
#include "support/file_parser.h"
#include "support/io.h"
#include "support/output_buffer.h"
#include "support/status.h"
#include "ticket/ticket_variables.h"

namespace velfilter {

/// The running system's version; this platform reports 0.0.0.
struct SystemVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t maintenance = 0;
};

/// What the converter needs from the front end besides its input and output.
struct JobContext {
  const TicketVariables* ticket = nullptr;
  SystemVersion version;
  /// Page count the staged job states in its tail, else in its header comments; 0 when none.
  std::int32_t totalPageNum = 0;
};

// Cover mode bits.
inline constexpr std::int32_t kCoverFrontWithPage = 1;
inline constexpr std::int32_t kCoverFrontSheet = 2;
inline constexpr std::int32_t kCoverBackSheet = 4;
inline constexpr std::int32_t kCoverBackWithPage = 8;
inline constexpr std::int32_t kCoverBlankFront = 16;
inline constexpr std::int32_t kCoverBlankFrontAndBack = 32;

/// Most bytes of a job-storage feature block the setup pass holds to rewrite.
inline constexpr std::size_t kStorageBlockLimit = 64 * 1024;

class PrintableDataConverter {
 public:
  /// REQUIRES: input, output and context.ticket outlive the converter.
  PrintableDataConverter(ByteSource* input, ByteSink* output, JobContext context);
  PrintableDataConverter(const PrintableDataConverter&) = delete;
  PrintableDataConverter& operator=(const PrintableDataConverter&) = delete;

  /// Runs every pass. Returns an error when the output could not be written
  /// whole or the input could not be read to its end.
  Status convertPrintable();

  // The passes, in order.
  void loadJobInfo(const TicketVariables& ticket);
  void convertHeader();
  void convertProlog();
  void convertJobSetup();
  void outputRestOfJob();
  /// Copies the page stream from the input's first unread byte to the end,
  /// inserting covers, inserted sheets and interleaf sheets. startText is
  /// page-stream text already written before the pass began.
  void processPublishingFuncs(std::string_view startText);

  // Cover sheet texts: steps of the setup pass and of the page-stream hand-off.
  void applyOnePageCoverRule();
  void decorateCoversAtCapture();
  void completeCoversAtEndSetup();
  void applyBackCoverAtHandOff();

  // Output.
  /// Queues bytes whole.
  void queueToWriteData(std::string_view bytes) { out.queue(bytes); }
  /// Queues a line from the reader without the reader's closing NUL byte.
  void queueLine(const std::string& line);
  void flushWriteBuffer() { out.flush(); }

  bool watermarkOn() const { return watermarkCode == "On"; }
  /// A ticket variable's value; empty without a ticket.
  const std::string& ticketValue(std::string_view name) const;

  NupStyle currentNupStyle() const { return nupStyle(pdfFlag, nup); }

  FileParser printableData;
  OutputBuffer out;
  JobContext context;
  JobInfo jobInfo;

  std::string watermarkCode;  // watermarking is on exactly when this is "On"
  std::string watermarkValues;  // the user's watermark as PostScript definitions; may be empty
  std::int32_t covermodeCode = 0;
  std::int32_t covermodeButtonState = 0;
  std::int32_t transparencyinterleavingCode = 0;
  std::int32_t pageinsertCode = 0;
  std::int32_t duplexNum = 0;
  std::int32_t nup = 0;
  std::string inputSlot;
  std::string pageinsertState;
  std::optional<std::string> pageinsertValue;  // none when page inserts are off

  std::string frontCoverStr;
  std::string backCoverStr;
  std::string cvmediaStr;
  std::string timediaStr;
  std::string pimediaStr;
  std::string inputTrayStr;
  std::string mediaTypeStr;
  bool duplexFlag = false;
  bool pdfFlag = false;

  /// True when covers, page inserts or transparency interleaving are on.
  bool publishingRequested() const {
    return covermodeCode != 0 || transparencyinterleavingCode != 0 || pageinsertCode >= 0;
  }
};

}  // namespace velfilter
