// outputRestOfJob: the hand-off from the line passes to the page stream.
//
// Writes the line the setup pass left, the front cover text when the front
// cover precedes or carries the first page, and then either copies the rest
// of the job unchanged or hands the whole page stream — starting at the
// first byte no line pass consumed — to the publishing pass.

#include <vector>

#include "convert/converter.h"

namespace velfilter {

namespace {

// Large blocks keep the raw copy close to memory speed.
constexpr std::size_t kRawCopyBlock = 128 * 1024;

}  // namespace

void PrintableDataConverter::outputRestOfJob() {
  if (const std::string* line = printableData.currentLine()) queueLine(*line);
  if ((covermodeCode & (kCoverFrontWithPage | kCoverFrontSheet)) != 0) {
    queueToWriteData(frontCoverStr);
  }
  applyBackCoverAtHandOff();
  flushWriteBuffer();

  if (publishingRequested()) {
    // The publishing pass reads the page stream from its first unread byte,
    // so page comments in the reader's current chunk are acted on too.
    processPublishingFuncs("");
    return;
  }
  std::vector<char> block(kRawCopyBlock);
  for (;;) {
    std::size_t got = printableData.readRaw(block.data(), block.size());
    if (got == 0) break;
    if (!out.writeDirect(std::string_view(block.data(), got))) break;
  }
}

}  // namespace velfilter
