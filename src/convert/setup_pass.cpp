// convertJobSetup: rewrites the job's setup section for the print ticket.
//
// Copies the job from where the prolog pass stopped up to "%%EndSetup" and,
// on the way, rewrites the feature blocks the ticket overrides (job storage
// in the collate block, duplex, management number), takes the cover, insert
// and transparency media blocks out of the section (kept as texts for the
// page stream, or dropped when their function is off), and keeps the job's
// own input slot and media type to select them again after "%%EndSetup",
// where the first cover texts are written too. Returns with the reader on
// the first line after "%%EndSetup".
//
// Every block the pass takes out leaves with its "%%EndFeature" line, and a
// rewritten block keeps its own, so the section's feature blocks stay
// balanced. The job-storage block is collected only up to its end line,
// "%%EndSetup" or kStorageBlockLimit bytes; a block cut short is written as
// it stands.
//
// Lines the pass copies keep their own bytes and line ends; texts it writes
// from its templates end their lines with LF. Captured feature lines are
// read in the NeXTSTEP character set and kept as UTF-8.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "convert/converter.h"
#include "convert/wrapped_media.h"
#include "support/escaping.h"
#include "support/nextstep.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

// Each media text first lets the printer pick the medium that the feature
// code after it names.
constexpr std::string_view kSelectMedia =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";
constexpr std::string_view kSelectMediaWith =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n%@\n";
constexpr std::string_view kFrontCoverWith =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n%front "
    "cover\n%@\n";
constexpr std::string_view kBackCoverWith =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n%back "
    "cover\n%@\n";
// A two-line cover body without a dictionary on its second line: the
// comment keeps both percent signs.
constexpr std::string_view kFrontCoverBare =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> "
    "setpagedevice\n%%front cover\n";
constexpr std::string_view kBackCoverBare =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n%%back "
    "cover\n";

constexpr std::string_view kManagementNumber = "(%@) statusdict /setmanagementnumber get exec\n";

struct DuplexBlock {
  std::string_view beginLine;
  std::string_view body;
};
constexpr DuplexBlock kDuplexNone = {"%%BeginFeature: *Duplex None\n",
                                     "statusdict begin false setduplexmode false settumble end\n"};
constexpr DuplexBlock kDuplexLongEdge = {
    "%%BeginFeature: *Duplex DuplexNoTumble\n",
    "statusdict begin true setduplexmode false settumble end\n"};
constexpr DuplexBlock kDuplexShortEdge = {
    "%%BeginFeature: *Duplex DuplexTumble\n",
    "statusdict begin true setduplexmode true settumble end\n"};

// The collate block's texts that the job storage settings replace.
constexpr std::string_view kHoldTypeOff = "/HoldType 0";
constexpr std::string_view kHoldTypeOn = "/HoldType 1";
constexpr std::string_view kHoldKeyDefault = "/HoldKey (6283)";
constexpr std::string_view kDiscardStorage = "pop pop pop";
constexpr std::string_view kKeepStorage = "put";
constexpr std::string_view kDestinationDefault = "/Destination [0000]";

// What the scan still waits for: one bit per handler, then the three
// removals of blocks whose function is off.
enum ArmedBit : std::uint32_t {
  kCollateBlock = 1,
  kManagementNumberLine = 2,
  kCoverMedia = 4,
  kMediaType = 8,
  kDuplex = 16,
  kTransparencyMedia = 32,
  kInsertMedia = 64,
  kInputSlot = 128,
  kRemoveCoverMedia = 256,
  kRemoveInsertMedia = 512,
  kRemoveTransparencyMedia = 1024,
};

// The line's bytes and line end, without the reader's closing NUL.
std::string_view lineBytes(const std::string& line) {
  std::string_view bytes = line;
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

// A captured feature line as text.
std::string featureText(const std::string& line) { return nextstepToUtf8(cstring(line)); }

// A body line that holds no dictionary and more than a bare line end
// continues on the next line.
bool bodyGoesOn(const std::string& line) {
  return cstring(line).size() > 2 && !lineContains(line, "<<");
}

class SetupScan {
 public:
  explicit SetupScan(PrintableDataConverter& converter)
      : c_(converter), line_(converter.printableData.currentLine()) {}

  void run() {
    if (!copyUpToBeginSetup()) return;
    c_.applyOnePageCoverRule();
    arm();
    if (!scan()) return;
    copyToEndSetup();
  }

 private:
  struct Row {
    std::uint32_t bit;
    std::string_view needle;
    void (SetupScan::*handler)();
  };
  // Tried in this order; the first armed row whose text the line contains
  // takes the line.
  static const Row kRows[11];

  /// Reads the next line; false at the end of input.
  bool next() {
    line_ = c_.printableData.nextLine();
    return line_ != nullptr;
  }
  /// A line as read, without the reader's NUL.
  void writeLine(const std::string& line) { c_.queueLine(line); }
  /// A text of this pass, whole.
  void writeText(std::string_view text) { c_.queueToWriteData(text); }

  const std::string& ticketValue(std::string_view name) const { return c_.ticketValue(name); }

  /// Copies the lines before "%%BeginSetup"; false when the job has none.
  bool copyUpToBeginSetup() {
    while (line_ != nullptr) {
      if (hasPrefix(*line_, "%%BeginSetup")) return true;
      writeLine(*line_);
      next();
    }
    return false;
  }

  void arm() {
    const JobInfo& job = c_.jobInfo;
    armed_ = kMediaType | kDuplex;
    if (job.accessCodeFound || job.jobSpooling == kCustomBoxCode) armed_ |= kCollateBlock;
    if (job.managmentCodeFound) armed_ |= kManagementNumberLine;
    if (c_.transparencyinterleavingCode != 0) armed_ |= kTransparencyMedia;
    if (c_.pageinsertCode >= 0) armed_ |= kInsertMedia;
    if (!c_.inputSlot.empty()) armed_ |= kInputSlot;
    // A function that is off loses its media block; these flags never
    // change during the scan, so each row's function test is its bit.
    armed_ |= c_.covermodeCode != 0 ? kCoverMedia : kRemoveCoverMedia;
    if (c_.transparencyinterleavingCode == 0) armed_ |= kRemoveTransparencyMedia;
    if (c_.pageinsertCode < 0) armed_ |= kRemoveInsertMedia;
  }

  /// Copies and rewrites lines while handlers are armed or removals
  /// pending. Leaves the current line unwritten; false at the end of input.
  bool scan() {
    while (armed_ != 0) {
      writeLine(*line_);
      if (!next()) return false;
      // The section's end ends the scan whatever is still awaited.
      if (hasPrefix(*line_, "%%EndSetup")) return true;
      for (const Row& row : kRows) {
        if ((armed_ & row.bit) == 0 || !lineContains(*line_, row.needle)) continue;
        armed_ &= ~row.bit;
        (this->*row.handler)();
        if (line_ == nullptr) return false;
        if (sectionEnded_) return true;
        break;
      }
    }
    return true;
  }

  void copyToEndSetup() {
    while (line_ != nullptr) {
      if (hasPrefix(*line_, "%%EndSetup")) {
        writeLine(*line_);
        writeText(c_.mediaTypeStr);
        if (inputSlotSeen_) writeText(c_.inputTrayStr);
        if (c_.currentNupStyle() == NupStyle::kWrapped) prepareWrappedMedia();
        c_.completeCoversAtEndSetup();
        next();
        return;
      }
      writeLine(*line_);
      next();
    }
  }

  // On sheets the spooler's n-up wrapper lays out, every cover, insert and
  // interleaf media text switches setpagedevice on for its selection and
  // off after it; the blank-page operator is defined where no wrapper did.
  void prepareWrappedMedia() {
    writeText(kDefineBlankPageOperator);
    for (std::string* text : {&c_.frontCoverStr, &c_.backCoverStr, &c_.cvmediaStr,
                              &c_.timediaStr, &c_.pimediaStr}) {
      if (text->empty()) continue;
      *text = std::string("\n").append(kPageDeviceOn).append(*text).append(kPageDeviceOff);
    }
  }

  /// Drops the current line when it ends the feature block a handler took
  /// out of the section.
  void dropFeatureEnd() {
    if (line_ != nullptr && hasPrefix(*line_, "%%EndFeature")) next();
  }

  // The "%%BeginFeature" line, the body line and the block's end line are
  // dropped (a block without a body loses its two lines).
  void removeBlock() {
    if (next()) next();
    dropFeatureEnd();
  }

  // The block is rewritten and its end line stays. A block that runs into
  // "%%EndSetup", past the size bound or to the end of the input is rewritten
  // as far as it was collected, so a job asked to be held is never released
  // by a malformed block; what follows passes unchanged, and "%%EndSetup"
  // still ends the section.
  void rewriteCollateBlock() {
    std::string block(lineBytes(*line_));
    while (next()) {
      if (lineContains(*line_, "%%EndFeature")) {
        writeText(rewriteStorage(block));
        return;
      }
      if (hasPrefix(*line_, "%%EndSetup")) {
        sectionEnded_ = true;
        break;
      }
      const std::string_view bytes = lineBytes(*line_);
      if (block.size() + bytes.size() > kStorageBlockLimit) break;
      block.append(bytes);
    }
    writeText(rewriteStorage(block));
  }

  // Every replacement is found in the job's own block, so a hold key that
  // happens to hold one of the search texts changes nothing but itself.
  std::string rewriteStorage(const std::string& block) const {
    struct Edit {
      std::size_t at;
      std::size_t length;
      std::string text;
    };
    std::vector<Edit> edits;
    auto replaceFirst = [&](std::string_view find, std::string text) {
      std::size_t at = block.find(find);
      if (at != std::string::npos) edits.push_back({at, find.size(), std::move(text)});
    };
    const std::string& accessCode = ticketValue(ticket::kAccessCodeValue);
    const std::string& key =
        accessCode.empty() ? ticketValue(ticket::kBoxPasswordValue) : accessCode;
    if (!key.empty()) {
      replaceFirst(kHoldTypeOff, std::string(kHoldTypeOn));
      replaceFirst(kHoldKeyDefault, "/HoldKey (" + postscriptStringBody(key) + ")");
      replaceFirst(kDiscardStorage, std::string(kKeepStorage));
    }
    const std::string& box = ticketValue(ticket::kBoxNumberValue);
    if (!box.empty()) {
      const std::int32_t number = integerValue(box);
      if (isNumber(number)) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "/Destination [%04d]", static_cast<int>(number));
        replaceFirst(kDestinationDefault, digits);
      }
    }
    std::string out;
    out.reserve(block.size() + 64);
    std::size_t done = 0;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    for (const Edit& e : edits) {
      out.append(block, done, e.at - done).append(e.text);
      done = e.at + e.length;
    }
    out.append(block, done);
    return out;
  }

  void captureInputSlot() {
    writeLine(*line_);
    if (!next()) return;
    c_.inputTrayStr = featureText(*line_);
    if (bodyGoesOn(*line_)) {
      writeLine(*line_);
      if (!next()) return;
      if (lineContains(*line_, "<<")) {
        c_.inputTrayStr += featureText(*line_);
      } else {
        c_.inputTrayStr.clear();
      }
    }
    // The input slot's selection replaces a media type kept before it.
    c_.cvmediaStr = fillTemplate(kSelectMediaWith, c_.inputTrayStr);
    inputSlotSeen_ = true;
  }

  void rewriteDuplex() {
    // Without a duplex setting in the options the job's own choice stands:
    // the spooler's two-sided options reach the filter only as this block.
    if (ticketValue(ticket::kDuplexing).empty()) {
      if (lineContains(*line_, "*Duplex DuplexNoTumble")) c_.duplexNum = 2;
      if (lineContains(*line_, "*Duplex DuplexTumble")) c_.duplexNum = 3;
    }
    c_.duplexFlag = c_.duplexNum > 1;
    const DuplexBlock& block = c_.duplexNum == 2   ? kDuplexLongEdge
                               : c_.duplexNum == 3 ? kDuplexShortEdge
                                                   : kDuplexNone;
    writeText(block.beginLine);
    if (!next()) return;  // the job's own body is dropped
    writeText(block.body);
    next();
  }

  void rewriteManagementNumber() {
    writeText(fillTemplate(kManagementNumber,
                           postscriptStringBody(ticketValue(ticket::kManagementCodeValue))));
    next();
  }

  void captureCoverMedia() {
    if (!next()) return;
    const std::string code = featureText(*line_);
    const bool goesOn = bodyGoesOn(*line_);
    if ((c_.covermodeCode & 0x3F) != 0) {
      c_.frontCoverStr = fillTemplate(kFrontCoverWith, code);
      c_.backCoverStr = fillTemplate(kBackCoverWith, code);
      if (goesOn) {
        if (!next()) return;
        if (lineContains(*line_, "<<")) {
          const std::string more = featureText(*line_);
          c_.frontCoverStr += more;
          c_.backCoverStr += more;
        } else {
          c_.frontCoverStr = kFrontCoverBare;
          c_.backCoverStr = kBackCoverBare;
        }
        if (lineContains(*line_, "} ")) writeLine(*line_);
      }
    }
    c_.decorateCoversAtCapture();
    next();
    dropFeatureEnd();
  }

  void captureTransparencyMedia() { captureSheetMedia(c_.timediaStr); }
  void captureInsertMedia() { captureSheetMedia(c_.pimediaStr); }

  // Interleaf and insert media: the block leaves the section, its code is kept.
  void captureSheetMedia(std::string& text) {
    if (!next()) return;
    text = fillTemplate(kSelectMediaWith, featureText(*line_));
    if (bodyGoesOn(*line_)) {
      if (!next()) return;
      if (lineContains(*line_, "<<")) {
        text += featureText(*line_);
      } else {
        text = kSelectMedia;
      }
      if (lineContains(*line_, "} ")) writeLine(*line_);
    }
    next();
    dropFeatureEnd();
  }

  void captureMediaType() {
    writeLine(*line_);
    if (!next()) return;
    c_.mediaTypeStr = featureText(*line_);
    if (bodyGoesOn(*line_)) {
      writeLine(*line_);
      if (!next()) return;
      if (lineContains(*line_, "<<")) {
        c_.mediaTypeStr += featureText(*line_);
      } else {
        c_.mediaTypeStr.assign(1, '\n');  // assign: g++ 12 warns falsely on = "\n"
      }
    }
    c_.cvmediaStr += fillTemplate(kSelectMediaWith, c_.mediaTypeStr);
  }

  PrintableDataConverter& c_;
  const std::string* line_;
  std::uint32_t armed_ = 0;
  bool inputSlotSeen_ = false;
  bool sectionEnded_ = false;  // a handler stopped on "%%EndSetup"
};

const SetupScan::Row SetupScan::kRows[11] = {
    {kRemoveCoverMedia, "%%BeginFeature: *CoverMediaType", &SetupScan::removeBlock},
    {kRemoveInsertMedia, "%%BeginFeature: *PageMediaType", &SetupScan::removeBlock},
    {kRemoveTransparencyMedia, "%%BeginFeature: *TransMediaType", &SetupScan::removeBlock},
    {kCollateBlock, "*VRCollate", &SetupScan::rewriteCollateBlock},
    {kInputSlot, "%%BeginFeature: *InputSlot", &SetupScan::captureInputSlot},
    {kDuplex, "%%BeginFeature: *Duplex", &SetupScan::rewriteDuplex},
    {kManagementNumberLine, "/setmanagementnumber", &SetupScan::rewriteManagementNumber},
    {kCoverMedia, "%%BeginFeature: *CoverMediaType", &SetupScan::captureCoverMedia},
    {kTransparencyMedia, "%%BeginFeature: *TransMediaType", &SetupScan::captureTransparencyMedia},
    {kInsertMedia, "%%BeginFeature: *PageMediaType", &SetupScan::captureInsertMedia},
    {kMediaType, "%%BeginFeature: *MediaType", &SetupScan::captureMediaType},
};

}  // namespace

void PrintableDataConverter::convertJobSetup() { SetupScan(*this).run(); }

}  // namespace velfilter
