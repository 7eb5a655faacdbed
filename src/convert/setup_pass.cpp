// The setup section's scan: one loop over the section's lines. Each line is
// read once and matched once against the rows the settings still wait for;
// the first row whose needle the line holds hands it to that row's handler,
// which consumes the lines of its own block and returns with the reader on
// the first line it did not consume. The loop matches that line like any
// other, "%%EndSetup" included. A line no row takes is copied.
//
// A block's own lines end where a line begins "%%EndSetup",
// "%%BeginFeature" or "%%EndFeature": a handler never takes such a line as
// part of the block's body, so a block without its end line never swallows
// the next block or the section's end.
//
// The capture rows are data: their needle, whether the block stays in the
// section or leaves it, and where its body goes. Every block the pass takes
// out leaves with its "%%EndFeature" line, and a rewritten block keeps its
// own, so the section's feature blocks stay balanced.
//
// The job-storage block is rewritten line by line as it is read, up to its
// end line, "%%EndSetup" or kStorageBlockLimit bytes, so its bytes stay in
// order with a line too long for the reader, which goes out as it is read.
// Its code runs with the printer's own operators (bound while systemdict
// is the top dictionary): a job that redefined setpagedevice, put or dup in
// its own dictionaries cannot undo the hold. So does the management number.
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

// Code between these runs with the printer's operators: "bind" replaces
// every operator name with systemdict's operator while systemdict is the
// top dictionary, and the procedure's first act, "end", gives the job its
// own dictionary stack back (names that are no operator, and "def", work
// in the job's dictionaries as before). Only "systemdict" and "begin" are
// looked up in the job's dictionaries.
constexpr std::string_view kPrinterOperatorsOpen = "systemdict begin {end\n";
constexpr std::string_view kPrinterOperatorsClose = "} bind exec\n";
constexpr std::string_view kManagementNumber =
    "systemdict begin {end (%@) statusdict /setmanagementnumber get exec} bind exec\n";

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

// What the scan still waits for: one bit per row. A row is disarmed when it
// takes a line, except the typed-value row, which looks at every value.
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
  kCustomValue = 2048,
};

enum class Handler { kRemove, kCapture, kStorage, kDuplex, kManagement, kCustomValue };
// Whether a captured block stays in the section (its lines are copied as
// read) or leaves it (the pass keeps its code and drops its lines).
enum class Block { kStays, kLeaves };
// Where a captured body goes.
enum class Keep { kNothing, kInputSlot, kMediaType, kCoverMedia, kInterleafMedia, kInsertMedia };

struct Row {
  std::uint32_t bit;
  std::string_view needle;
  Handler handler;
  Block block = Block::kStays;
  Keep keep = Keep::kNothing;
};

// Tried in this order; the first armed row whose needle the line holds takes
// the line.
constexpr Row kRows[] = {
    {kRemoveCoverMedia, "%%BeginFeature: *CoverMediaType", Handler::kRemove},
    {kRemoveInsertMedia, "%%BeginFeature: *PageMediaType", Handler::kRemove},
    {kRemoveTransparencyMedia, "%%BeginFeature: *TransMediaType", Handler::kRemove},
    {kCollateBlock, "*VRCollate", Handler::kStorage},
    {kInputSlot, "%%BeginFeature: *InputSlot", Handler::kCapture, Block::kStays, Keep::kInputSlot},
    {kDuplex, "%%BeginFeature: *Duplex", Handler::kDuplex},
    {kManagementNumberLine, "/setmanagementnumber", Handler::kManagement},
    {kCoverMedia, "%%BeginFeature: *CoverMediaType", Handler::kCapture, Block::kLeaves,
     Keep::kCoverMedia},
    {kTransparencyMedia, "%%BeginFeature: *TransMediaType", Handler::kCapture, Block::kLeaves,
     Keep::kInterleafMedia},
    {kInsertMedia, "%%BeginFeature: *PageMediaType", Handler::kCapture, Block::kLeaves,
     Keep::kInsertMedia},
    {kMediaType, "%%BeginFeature: *MediaType", Handler::kCapture, Block::kStays, Keep::kMediaType},
    {kCustomValue, "%%BeginFeature: *Custom", Handler::kCustomValue},
};

bool endsSection(const std::string& line) { return hasPrefix(line, "%%EndSetup"); }
bool endsBlock(const std::string& line) { return hasPrefix(line, "%%EndFeature"); }

// A line that belongs to no block's body: the section's end, a block's end,
// the next block's begin.
bool isBoundary(const std::string& line) {
  return endsSection(line) || endsBlock(line) || hasPrefix(line, "%%BeginFeature");
}

// A captured feature line as text.
std::string featureText(const std::string& line) { return nextstepToUtf8(cstring(line)); }

// A body line that holds no dictionary and more than a bare line end
// continues on the next line.
bool bodyGoesOn(const std::string& line) {
  return cstring(line).size() > 2 && !lineContains(line, "<<");
}

/// A feature's body as captured: its first line and, when the body goes on,
/// the dictionary line after it.
struct FeatureBody {
  std::string first;
  std::string second;
  bool bare = false;  // no body, or one that went on to a line without a dictionary
};

class SetupPass {
 public:
  SetupPass(JobStream& job, const JobSettings& settings, const PageLayout& layout,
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
    while (line_ != nullptr && !hasPrefix(*line_, "%%BeginSetup")) copyLine();
    if (line_ == nullptr) return std::move(found_);
    arm();
    copyLine();
    while (line_ != nullptr) {
      if (endsSection(*line_)) {
        endSetup();
        break;
      }
      const Row* row = match(*line_);
      if (row == nullptr) {
        copyLine();
        continue;
      }
      if (row->bit != kCustomValue) armed_ &= ~row->bit;
      handle(*row);
    }
    return std::move(found_);
  }

 private:
  /// Reads the next line; false at the end of input.
  bool next() {
    line_ = job_.printableData.nextLine();
    return line_ != nullptr;
  }
  /// Writes the current line as read and moves on.
  void copyLine() {
    job_.queueLine(*line_);
    next();
  }
  void writeText(std::string_view text) { job_.queueToWriteData(text); }
  /// True when the current line is one of the block's body lines.
  bool atBodyLine() const { return line_ != nullptr && !isBoundary(*line_); }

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

  const Row* match(const std::string& line) const {
    for (const Row& row : kRows) {
      if ((armed_ & row.bit) != 0 && lineContains(line, row.needle)) return &row;
    }
    return nullptr;
  }

  void handle(const Row& row) {
    switch (row.handler) {
      case Handler::kRemove: return removeBlock();
      case Handler::kCapture: return captureFeature(row);
      case Handler::kStorage: return rewriteStorageBlock();
      case Handler::kDuplex: return rewriteDuplex();
      case Handler::kManagement: return rewriteManagementNumber();
      case Handler::kCustomValue: return closeCustomValue();
    }
  }

  // Everything is queued before the next line is read: a line too long for
  // the reader goes out as it is read.
  void endSetup() {
    job_.queueLine(*line_);
    writeText(found_.mediaTypeStr);
    if (inputSlotSeen_) writeText(found_.inputTrayStr);
    if (style_ == NupStyle::kWrapped) prepareWrappedMedia();
    writeText(plan_.completeCoversAtEndSetup(found_.covers, style_, found_.duplexFlag, nup_));
    next();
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

  /// Drops the current line when it is the end of a block the pass takes out.
  void dropBlockEnd() {
    if (line_ != nullptr && endsBlock(*line_)) next();
  }

  // The "%%BeginFeature" line, one body line and the block's end line leave.
  void removeBlock() {
    next();
    if (atBodyLine()) next();
    dropBlockEnd();
  }

  // The body starts on the line after "%%BeginFeature"; a body line that
  // holds no dictionary and more than a bare line end goes on to the next
  // line, whose dictionary completes it. A block that stays is copied as it
  // is read; of a block that leaves, only a second line that closes the
  // feature's procedure ("} ") is written. Returns nothing when the input
  // ends before the body does.
  std::optional<FeatureBody> readFeatureBody(Block block) {
    const bool stays = block == Block::kStays;
    if (stays) job_.queueLine(*line_);
    if (!next()) return std::nullopt;
    FeatureBody body;
    if (!atBodyLine()) {
      body.bare = true;
      return body;
    }
    body.first = featureText(*line_);
    const bool goesOn = bodyGoesOn(*line_);
    if (stays) job_.queueLine(*line_);
    const bool more = next();
    if (!goesOn) return body;
    if (!more) return std::nullopt;
    if (!atBodyLine()) {
      body.bare = true;
      return body;
    }
    if (lineContains(*line_, "<<")) {
      body.second = featureText(*line_);
    } else {
      body.bare = true;
    }
    if (stays || lineContains(*line_, "} ")) job_.queueLine(*line_);
    next();
    return body;
  }

  // A capture row: its body is kept, and a block that leaves the section
  // takes its end line along.
  void captureFeature(const Row& row) {
    std::optional<FeatureBody> body = readFeatureBody(row.block);
    if (!body) return;
    keep(row.keep, *body);
    if (row.block == Block::kLeaves) dropBlockEnd();
  }

  void keep(Keep where, const FeatureBody& body) {
    CoverTexts& covers = found_.covers;
    switch (where) {
      case Keep::kNothing: return;
      case Keep::kInputSlot:
        // The input slot's selection replaces a media type kept before it.
        found_.inputTrayStr = body.bare ? std::string() : body.first + body.second;
        covers.jobMediaStr = fillTemplate(kSelectMediaWith, found_.inputTrayStr);
        inputSlotSeen_ = true;
        return;
      case Keep::kMediaType:
        found_.mediaTypeStr = body.bare ? std::string(1, '\n') : body.first + body.second;
        covers.jobMediaStr += fillTemplate(kSelectMediaWith, found_.mediaTypeStr);
        return;
      case Keep::kCoverMedia:
        if (body.bare) {
          covers.frontCoverStr = kFrontCoverBare;
          covers.backCoverStr = kBackCoverBare;
        } else {
          covers.frontCoverStr = fillTemplate(kFrontCoverWith, body.first) + body.second;
          covers.backCoverStr = fillTemplate(kBackCoverWith, body.first) + body.second;
        }
        plan_.decorateCoversAtCapture(covers, style_, found_.duplexFlag);
        return;
      case Keep::kInterleafMedia: found_.interleafMediaStr = sheetMedia(body); return;
      case Keep::kInsertMedia: found_.insertMediaStr = sheetMedia(body); return;
    }
  }

  // Interleaf and insert media: the selection of the medium the body names.
  static std::string sheetMedia(const FeatureBody& body) {
    if (body.bare) return std::string(kSelectMedia);
    return fillTemplate(kSelectMediaWith, body.first) + body.second;
  }

  // The block is rewritten and runs with the printer's operators; its end
  // line stays. A block without its end line ends where the next block or
  // the section's end begins, or at the line that closes pstops' wrapper
  // around it; one that runs past the size bound or to the end of the input
  // is rewritten as far as it went, so a job asked to be held is never
  // released by a malformed block. What follows is matched as usual.
  void rewriteStorageBlock() {
    StorageEdits edits = storageEdits();
    std::size_t size = FileParser::lineBytes(*line_).size();
    writeText(edits.apply(FileParser::lineBytes(*line_)));
    writeText(kPrinterOperatorsOpen);
    while (next() && !isBoundary(*line_) && !lineContains(*line_, "%%EndFeature") &&
           !hasPrefix(*line_, "} stopped cleartomark")) {
      const std::string_view bytes = FileParser::lineBytes(*line_);
      size += bytes.size();
      if (size > kStorageBlockLimit) break;
      writeText(edits.apply(bytes));
    }
    writeText(kPrinterOperatorsClose);
  }

  // The storage settings' replacements, each made at the first place in the
  // block where the job's own text holds its search text. The texts hold no
  // line end, so each is found within one line.
  struct StorageEdits {
    struct Edit {
      std::string_view find;
      std::string text;
      bool done = false;
    };
    std::vector<Edit> edits;

    /// The line with the replacements that are still due and found in it.
    /// Every search is made in the job's own line, so a hold key that happens
    /// to hold one of the search texts changes nothing but itself.
    std::string apply(std::string_view line) {
      struct At {
        std::size_t at;
        const Edit* edit;
      };
      std::vector<At> found;
      for (Edit& e : edits) {
        if (e.done) continue;
        const std::size_t at = line.find(e.find);
        if (at == std::string_view::npos) continue;
        e.done = true;
        found.push_back({at, &e});
      }
      std::sort(found.begin(), found.end(), [](const At& a, const At& b) { return a.at < b.at; });
      std::string out;
      out.reserve(line.size() + 32);
      std::size_t done = 0;
      for (const At& f : found) {
        out.append(line.substr(done, f.at - done)).append(f.edit->text);
        done = f.at + f.edit->find.size();
      }
      out.append(line.substr(done));
      return out;
    }
  };

  StorageEdits storageEdits() const {
    StorageEdits s;
    const std::string& key = settings_.accessCodeValue.empty() ? settings_.boxPasswordValue
                                                               : settings_.accessCodeValue;
    if (!key.empty()) {
      s.edits.push_back({kHoldTypeOff, std::string(kHoldTypeOn)});
      s.edits.push_back({kHoldKeyDefault, "/HoldKey (" + postscriptStringBody(key) + ")"});
      s.edits.push_back({kDiscardStorage, std::string(kKeepStorage)});
    }
    if (settings_.boxNumber) {
      char digits[32];
      std::snprintf(digits, sizeof digits, "/Destination [%04d]",
                    static_cast<int>(*settings_.boxNumber));
      s.edits.push_back({kDestinationDefault, digits});
    }
    return s;
  }

  void rewriteDuplex() {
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
    if (!next()) return;
    const bool ownBody = atBodyLine();
    writeText(block.body);
    if (ownBody) next();  // the job's own body is dropped
  }

  void rewriteManagementNumber() {
    writeText(fillTemplate(kManagementNumber, postscriptStringBody(settings_.managementCodeValue)));
    next();
  }

  // A value typed in a dialog reaches the section as a string on the line
  // after "%%BeginFeature: *Custom<option> True". The spooler escapes its
  // parentheses but not its backslashes, so a value ending in a backslash
  // ("(C:\)") escapes the string's own closing parenthesis: the string runs
  // on over the lines after it and the job fails. That one backslash is
  // escaped; every other line passes as it came. The value's line is the
  // block's own: it is never matched, whatever the user typed.
  void closeCustomValue() {
    copyLine();
    if (!atBodyLine()) return;
    const std::string_view line = FileParser::lineBytes(*line_);
    const std::size_t close = line.find_last_not_of("\r\n");
    std::size_t backslashes = 0;
    if (close != std::string_view::npos && close != 0 && line.front() == '(' &&
        line[close] == ')') {
      while (backslashes < close - 1 && line[close - 1 - backslashes] == '\\') ++backslashes;
    }
    if (backslashes % 2 == 0) {
      copyLine();
      return;
    }
    writeText(std::string(line.substr(0, close)).append(1, '\\').append(line.substr(close)));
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
};

}  // namespace

SetupFindings convertJobSetup(JobStream& job, const JobSettings& settings,
                              const PageLayout& layout, const CoverPlan& plan) {
  return SetupPass(job, settings, layout, plan).run();
}

}  // namespace velfilter
