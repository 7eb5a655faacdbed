// The setup section's scan: a table of rows, one per feature the pass acts
// on, each armed while the settings still wait for it. A capture row reads
// the feature's body through one routine and keeps what it found; the rows
// differ only in their needle, whether the block stays in the section, and
// where the body goes.
//
// Every block the pass takes out leaves with its "%%EndFeature" line, and a
// rewritten block keeps its own, so the section's feature blocks stay
// balanced. The job-storage block is collected only up to its end line,
// "%%EndSetup" or kStorageBlockLimit bytes; a block cut short is rewritten as
// far as it was collected.
//
// Lines the pass copies keep their own bytes and line ends; texts it writes
// from its templates end their lines with LF. Captured feature lines are
// read in the NeXTSTEP character set and kept as UTF-8.

#include "convert/setup_pass.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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
  kCustomValue = 2048,  // never disarmed: every typed value is looked at
};

// A captured feature line as text.
std::string featureText(const std::string& line) { return nextstepToUtf8(cstring(line)); }

// A body line that holds no dictionary and more than a bare line end
// continues on the next line.
bool bodyGoesOn(const std::string& line) {
  return cstring(line).size() > 2 && !lineContains(line, "<<");
}

// Whether a feature block stays in the section (its lines are copied as
// read) or leaves it (the pass keeps its code and drops its lines).
enum class Block { kStays, kLeaves };

/// A feature's body as captured: its first line and, when the body goes on,
/// the dictionary line after it.
struct FeatureBody {
  std::string first;
  std::string second;
  bool bare = false;  // the body went on to a line without a dictionary
};

class SetupScan {
 public:
  SetupScan(JobStream& job, const JobSettings& settings, const PageLayout& layout,
            const CoverPlan& plan)
      : job_(job),
        settings_(settings),
        style_(layout.style()),
        nup_(layout.nup),
        plan_(plan),
        line_(job.printableData.currentLine()) {
    found_.duplexNum = settings.duplexNum;
  }

  SetupFindings run() {
    if (!copyUpToBeginSetup()) return std::move(found_);
    arm();
    if (scan()) copyToEndSetup();
    return std::move(found_);
  }

 private:
  struct Row {
    std::uint32_t bit;
    std::string_view needle;
    void (SetupScan::*handler)(const Row&);
    // Capture rows only: where the block goes, and what keeps its body.
    Block block = Block::kStays;
    void (SetupScan::*keep)(const FeatureBody&) = nullptr;
  };
  // Tried in this order; the first armed row whose text the line contains
  // takes the line.
  static const Row kRows[12];

  /// Reads the next line; false at the end of input.
  bool next() {
    line_ = job_.printableData.nextLine();
    return line_ != nullptr;
  }
  /// A line as read, without the reader's NUL.
  void writeLine(const std::string& line) { job_.queueLine(line); }
  /// A text of this pass, whole.
  void writeText(std::string_view text) { job_.queueToWriteData(text); }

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
    const JobInfo& job = settings_.jobInfo;
    armed_ = kMediaType | kDuplex | kCustomValue;
    if (job.accessCodeFound || job.storageModeCode == kCustomBoxCode) armed_ |= kCollateBlock;
    if (job.managementCodeFound) armed_ |= kManagementNumberLine;
    if (settings_.transparencyinterleavingCode != 0) armed_ |= kTransparencyMedia;
    if (settings_.pageinsertCode >= 0) armed_ |= kInsertMedia;
    if (!settings_.inputSlot.empty()) armed_ |= kInputSlot;
    // A function that is off loses its media block; these settings never
    // change during the scan, so each row's function test is its bit.
    armed_ |= plan_.covermodeCode() != 0 ? kCoverMedia : kRemoveCoverMedia;
    if (settings_.transparencyinterleavingCode == 0) armed_ |= kRemoveTransparencyMedia;
    if (settings_.pageinsertCode < 0) armed_ |= kRemoveInsertMedia;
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
        (this->*row.handler)(row);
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
        writeText(found_.mediaTypeStr);
        if (inputSlotSeen_) writeText(found_.inputTrayStr);
        if (style_ == NupStyle::kWrapped) prepareWrappedMedia();
        writeText(plan_.completeCoversAtEndSetup(found_.covers, style_, found_.duplexFlag, nup_));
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
    CoverTexts& covers = found_.covers;
    for (std::string* text : {&covers.frontCoverStr, &covers.backCoverStr, &covers.jobMediaStr,
                              &found_.interleafMediaStr, &found_.insertMediaStr}) {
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
  void removeBlock(const Row&) {
    if (next()) next();
    dropFeatureEnd();
  }

  // The body starts on the line after "%%BeginFeature"; a body line that
  // holds no dictionary and more than a bare line end goes on to the next
  // line, whose dictionary completes it. A block that stays is copied as it
  // is read; of a block that leaves, only a second line that closes the
  // feature's procedure ("} ") is written. Returns nothing when the input
  // ends inside the body.
  std::optional<FeatureBody> readFeatureBody(Block block) {
    if (block == Block::kStays) writeLine(*line_);
    if (!next()) return std::nullopt;
    FeatureBody body;
    body.first = featureText(*line_);
    if (bodyGoesOn(*line_)) {
      if (block == Block::kStays) writeLine(*line_);
      if (!next()) return std::nullopt;
      if (lineContains(*line_, "<<")) {
        body.second = featureText(*line_);
      } else {
        body.bare = true;
      }
      if (block == Block::kLeaves && lineContains(*line_, "} ")) writeLine(*line_);
    }
    return body;
  }

  // A capture row: its body is kept, and a block that leaves the section
  // takes its end line along.
  void captureFeature(const Row& row) {
    std::optional<FeatureBody> body = readFeatureBody(row.block);
    if (!body) return;
    (this->*row.keep)(*body);
    if (row.block == Block::kLeaves) {
      next();
      dropFeatureEnd();
    }
  }

  // The input slot's selection replaces a media type kept before it.
  void keepInputSlot(const FeatureBody& body) {
    found_.inputTrayStr = body.bare ? std::string() : body.first + body.second;
    found_.covers.jobMediaStr = fillTemplate(kSelectMediaWith, found_.inputTrayStr);
    inputSlotSeen_ = true;
  }

  void keepMediaType(const FeatureBody& body) {
    found_.mediaTypeStr = body.bare ? std::string(1, '\n') : body.first + body.second;
    found_.covers.jobMediaStr += fillTemplate(kSelectMediaWith, found_.mediaTypeStr);
  }

  void keepCoverMedia(const FeatureBody& body) {
    CoverTexts& covers = found_.covers;
    if (body.bare) {
      covers.frontCoverStr = kFrontCoverBare;
      covers.backCoverStr = kBackCoverBare;
    } else {
      covers.frontCoverStr = fillTemplate(kFrontCoverWith, body.first) + body.second;
      covers.backCoverStr = fillTemplate(kBackCoverWith, body.first) + body.second;
    }
    plan_.decorateCoversAtCapture(covers, style_, found_.duplexFlag);
  }

  void keepTransparencyMedia(const FeatureBody& body) { found_.interleafMediaStr = sheetMedia(body); }
  void keepInsertMedia(const FeatureBody& body) { found_.insertMediaStr = sheetMedia(body); }

  // Interleaf and insert media: the selection of the medium the body names.
  static std::string sheetMedia(const FeatureBody& body) {
    if (body.bare) return std::string(kSelectMedia);
    return fillTemplate(kSelectMediaWith, body.first) + body.second;
  }

  // The block is rewritten and its end line stays. A block that runs into
  // "%%EndSetup", past the size bound or to the end of the input is rewritten
  // as far as it was collected, so a job asked to be held is never released
  // by a malformed block; what follows passes unchanged, and "%%EndSetup"
  // still ends the section.
  void rewriteCollateBlock(const Row&) {
    std::string block(FileParser::lineBytes(*line_));
    while (nextInSection() && !lineContains(*line_, "%%EndFeature")) {
      const std::string_view bytes = FileParser::lineBytes(*line_);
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
    const std::string& key = settings_.accessCodeValue.empty() ? settings_.boxPasswordValue
                                                               : settings_.accessCodeValue;
    if (!key.empty()) {
      replaceFirst(kHoldTypeOff, std::string(kHoldTypeOn));
      replaceFirst(kHoldKeyDefault, "/HoldKey (" + postscriptStringBody(key) + ")");
      replaceFirst(kDiscardStorage, std::string(kKeepStorage));
    }
    if (!settings_.boxNumberValue.empty()) {
      const std::int32_t number = integerValue(settings_.boxNumberValue);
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

  void rewriteDuplex(const Row&) {
    // Without a duplex setting in the options the job's own choice stands:
    // the spooler's two-sided options reach the filter only as this block.
    std::int32_t& duplexNum = found_.duplexNum;
    if (!settings_.duplexInOptions) {
      if (lineContains(*line_, "*Duplex DuplexNoTumble")) duplexNum = 2;
      if (lineContains(*line_, "*Duplex DuplexTumble")) duplexNum = 3;
    }
    found_.duplexFlag = duplexNum > 1;
    const DuplexBlock& block = duplexNum == 2   ? kDuplexLongEdge
                               : duplexNum == 3 ? kDuplexShortEdge
                                                : kDuplexNone;
    writeText(block.beginLine);
    if (!next()) return;  // the job's own body is dropped
    writeText(block.body);
    next();
  }

  // A value typed in a dialog reaches the section as a string on the line
  // after "%%BeginFeature: *Custom<option> True". The spooler escapes its
  // parentheses but not its backslashes, so a value ending in a backslash
  // ("(C:\)") escapes the string's own closing parenthesis: the string runs
  // on over the lines after it and the job fails. That one backslash is
  // escaped; every other line passes as it came.
  void closeCustomValue(const Row&) {
    armed_ |= kCustomValue;
    writeLine(*line_);
    if (!nextInSection()) return;
    const std::string_view line = FileParser::lineBytes(*line_);
    const std::size_t close = line.find_last_not_of("\r\n");
    if (close == std::string_view::npos || close == 0 || line.front() != '(' || line[close] != ')') {
      return;
    }
    std::size_t backslashes = 0;
    while (backslashes < close - 1 && line[close - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return;
    writeText(std::string(line.substr(0, close)).append(1, '\\').append(line.substr(close)));
    nextInSection();
  }

  /// Reads the next line; false at the end of input or of the section,
  /// which the scan then ends on.
  bool nextInSection() {
    if (!next()) return false;
    if (!hasPrefix(*line_, "%%EndSetup")) return true;
    sectionEnded_ = true;
    return false;
  }

  void rewriteManagementNumber(const Row&) {
    writeText(fillTemplate(kManagementNumber, postscriptStringBody(settings_.managementCodeValue)));
    next();
  }

  JobStream& job_;
  const JobSettings& settings_;
  const NupStyle style_;
  const std::int32_t nup_;
  const CoverPlan& plan_;
  SetupFindings found_;
  const std::string* line_;
  std::uint32_t armed_ = 0;
  bool inputSlotSeen_ = false;
  bool sectionEnded_ = false;  // a handler stopped on "%%EndSetup"
};

const SetupScan::Row SetupScan::kRows[12] = {
    {kRemoveCoverMedia, "%%BeginFeature: *CoverMediaType", &SetupScan::removeBlock},
    {kRemoveInsertMedia, "%%BeginFeature: *PageMediaType", &SetupScan::removeBlock},
    {kRemoveTransparencyMedia, "%%BeginFeature: *TransMediaType", &SetupScan::removeBlock},
    {kCollateBlock, "*VRCollate", &SetupScan::rewriteCollateBlock},
    {kInputSlot, "%%BeginFeature: *InputSlot", &SetupScan::captureFeature, Block::kStays,
     &SetupScan::keepInputSlot},
    {kDuplex, "%%BeginFeature: *Duplex", &SetupScan::rewriteDuplex},
    {kManagementNumberLine, "/setmanagementnumber", &SetupScan::rewriteManagementNumber},
    {kCoverMedia, "%%BeginFeature: *CoverMediaType", &SetupScan::captureFeature, Block::kLeaves,
     &SetupScan::keepCoverMedia},
    {kTransparencyMedia, "%%BeginFeature: *TransMediaType", &SetupScan::captureFeature,
     Block::kLeaves, &SetupScan::keepTransparencyMedia},
    {kInsertMedia, "%%BeginFeature: *PageMediaType", &SetupScan::captureFeature, Block::kLeaves,
     &SetupScan::keepInsertMedia},
    {kMediaType, "%%BeginFeature: *MediaType", &SetupScan::captureFeature, Block::kStays,
     &SetupScan::keepMediaType},
    {kCustomValue, "%%BeginFeature: *Custom", &SetupScan::closeCustomValue},
};

}  // namespace

SetupFindings convertJobSetup(JobStream& job, const JobSettings& settings,
                              const PageLayout& layout, const CoverPlan& plan) {
  return SetupScan(job, settings, layout, plan).run();
}

}  // namespace velfilter
