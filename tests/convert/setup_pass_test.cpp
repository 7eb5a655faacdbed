// The setup pass on its own: the converter reads just the lines that follow
// the prolog, with the fields the earlier passes would have set.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "convert/converter.h"
#include "support/text_helpers.h"
#include "test_util.h"

namespace velfilter {
namespace {

constexpr std::string_view kSelect =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";

std::string feature(std::string_view begin, std::string_view body) {
  return "[{\n%%BeginFeature: " + std::string(begin) + "\n" + std::string(body) +
         "%%EndFeature\n} stopped cleartomark\n";
}

// Job text with its LF line ends turned into eol.
std::string withEol(std::string_view text, std::string_view eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out.append(eol);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

struct SetupHarness {
  TicketVariables ticket;
  velfilter::testing::StringSource source;
  velfilter::testing::StringSink sink;
  PrintableDataConverter conv;

  explicit SetupHarness(std::string job)
      : source(std::move(job)), conv(&source, &sink, JobContext{&ticket, {}, 0}) {
    conv.settings.pageinsertCode = -1;  // page inserts off, as the ticket leaves them
    conv.layout.nup = 1;
  }
  void set(std::string_view name, std::string value) { *ticket.find(name) = std::move(value); }
  /// Runs the pass from the job's first line; returns everything it wrote.
  std::string run() {
    // The codes and the two-sided option as the ticket holds them.
    JobSettings& settings = conv.settings;
    settings.accessCodeValue = ticket.value(ticket::kAccessCodeValue);
    settings.boxPasswordValue = ticket.value(ticket::kBoxPasswordValue);
    settings.boxNumber = readJobSettings(ticket, {}).boxNumber;
    settings.managementCodeValue = ticket.value(ticket::kManagementCodeValue);
    settings.duplexInOptions = !ticket.value(ticket::kDuplexing).empty();
    conv.printableData.nextLine();
    conv.convertJobSetup();
    conv.flushWriteBuffer();
    return sink.text;
  }
  /// The line the pass left for the page stream, without the reader's NUL.
  std::string left() const {
    const std::string* line = conv.printableData.currentLine();
    return line != nullptr ? std::string(cstring(*line)) : "<end>";
  }
};

// The blocks of a full setup section.
const std::string kLead = "% after the prolog\n";
const std::string kCollateBody =
    "userdict /VRStorage << /HoldType 0 /HoldKey (6283) /Destination [0000] >> pop pop pop\n";
const std::string kSlotCode = "<</MediaPosition 1>> setpagedevice\n";
const std::string kMediaCode = "<</MediaType (Plain)>> setpagedevice\n";
const std::string kCoverCode = "<</MediaType (Thick)>> setpagedevice\n";
const std::string kInsertCode = "<</MediaType (Color)>> setpagedevice\n";
const std::string kFilmCode = "<</MediaType (Film)>> setpagedevice\n";
const std::string kCollate = feature("*VRCollate CustomBox", kCollateBody);
const std::string kSlot = feature("*InputSlot Tray2", kSlotCode);
const std::string kDuplex = feature("*Duplex None", "<</Duplex false>> setpagedevice\n");
const std::string kMedia = feature("*MediaType Plain", kMediaCode);
const std::string kCover = feature("*CoverMediaType Thick", kCoverCode);
const std::string kInsert = feature("*PageMediaType Color", kInsertCode);
const std::string kFilm = feature("*TransMediaType Film", kFilmCode);
const std::string kManagement =
    feature("*VRManagement True", "(0000) statusdict /setmanagementnumber get exec\n");
// The storage block's code and the management number run with the
// printer's own operators.
const std::string kOwnOperators = "systemdict begin {end\n";
const std::string kOwnOperatorsEnd = "} bind exec\n";
// A block taken out of the section leaves its wrapper behind, balanced.
const std::string kRemoved = "[{\n} stopped cleartomark\n";
const std::string kFeatureEnd = "%%EndFeature\n} stopped cleartomark\n";

std::string fullSetup() {
  return cat({kLead, "%%BeginSetup\n", kCollate, kSlot, kDuplex, kMedia, kCover, kInsert, kFilm,
              kManagement, "%%EndSetup\n", "%%Page: 1 1\n", "page\n"});
}

class SetupLineEnds : public ::testing::TestWithParam<std::string_view> {};

// Nothing asked for: the cover, insert and interleaf blocks lose their
// code, duplex is rewritten, and the job's medium follows "%%EndSetup".
TEST_P(SetupLineEnds, NoFunctionsOn) {
  const std::string_view eol = GetParam();
  auto j = [&](std::string_view s) { return withEol(s, eol); };
  SetupHarness h(j(fullSetup()));
  std::string out = h.run();

  std::string expected = j(cat({kLead, "%%BeginSetup\n", kCollate, kSlot, "[{\n"})) +
                         cat({"%%BeginFeature: *Duplex None\n",
                              "statusdict begin false setduplexmode false settumble end\n"}) +
                         j(cat({kFeatureEnd, kMedia, kRemoved, kRemoved, kRemoved, kManagement,
                                "%%EndSetup\n", kMediaCode}));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(h.left(), j("%%Page: 1 1\n"));
  EXPECT_FALSE(h.conv.setup.duplexFlag);
  EXPECT_EQ(h.conv.setup.mediaTypeStr, j(kMediaCode));
  EXPECT_EQ(h.conv.setup.covers.jobMediaStr, cat({kSelect, j(kMediaCode), "\n"}));
  EXPECT_EQ(h.conv.setup.inputTrayStr, "");
  EXPECT_EQ(h.conv.setup.covers.frontCoverStr, "");
  EXPECT_EQ(h.conv.setup.covers.backCoverStr, "");
  EXPECT_EQ(h.conv.setup.interleafMediaStr, "");
  EXPECT_EQ(h.conv.setup.insertMediaStr, "");
}

// Every handler armed: storage, input slot, duplex, management number and
// the three captured media blocks.
TEST_P(SetupLineEnds, EveryFunctionOn) {
  const std::string_view eol = GetParam();
  auto j = [&](std::string_view s) { return withEol(s, eol); };
  SetupHarness h(j(fullSetup()));
  h.conv.settings.jobInfo.storageModeCode = kCustomBoxCode;
  h.conv.settings.jobInfo.accessCodeFound = true;
  h.conv.settings.jobInfo.managementCodeFound = true;
  h.conv.settings.covermodeCode = kCoverFrontWithPage;
  h.conv.settings.transparencyinterleavingCode = 1;
  h.conv.settings.pageinsertCode = 0;
  h.conv.settings.duplexNum = 2;
  h.conv.settings.inputSlot = "Tray2";
  h.set(ticket::kAccessCodeValue, "12(3)\\");
  h.set(ticket::kBoxNumberValue, "12");
  h.set(ticket::kManagementCodeValue, "ab)c");
  std::string out = h.run();

  std::string expected =
      j(cat({kLead, "%%BeginSetup\n", "[{\n%%BeginFeature: *VRCollate CustomBox\n"})) +
      kOwnOperators +
      j("userdict /VRStorage << /HoldType 1 /HoldKey (12\\(3\\)\\\\) /Destination [0012] >> put\n") +
      kOwnOperatorsEnd + j(cat({kFeatureEnd, kSlot, "[{\n"})) +
      cat({"%%BeginFeature: *Duplex DuplexNoTumble\n",
           "statusdict begin true setduplexmode false settumble end\n"}) +
      j(cat({kFeatureEnd, kMedia, kRemoved, kRemoved, kRemoved,
             "[{\n%%BeginFeature: *VRManagement True\n"})) +
      "systemdict begin {end (ab\\)c) statusdict /setmanagementnumber get exec} bind exec\n" +
      j(cat({kFeatureEnd, "%%EndSetup\n", kMediaCode, kSlotCode}));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(h.left(), j("%%Page: 1 1\n"));
  EXPECT_TRUE(h.conv.setup.duplexFlag);
  EXPECT_EQ(h.conv.setup.inputTrayStr, j(kSlotCode));
  EXPECT_EQ(h.conv.setup.mediaTypeStr, j(kMediaCode));
  EXPECT_EQ(h.conv.setup.covers.jobMediaStr, cat({kSelect, j(kSlotCode), "\n", kSelect, j(kMediaCode), "\n"}));
  EXPECT_EQ(h.conv.setup.covers.frontCoverStr, cat({kSelect, "%front cover\n", j(kCoverCode), "\n"}));
  EXPECT_EQ(h.conv.setup.covers.backCoverStr, cat({kSelect, "%back cover\n", j(kCoverCode), "\n"}));
  EXPECT_EQ(h.conv.setup.insertMediaStr, cat({kSelect, j(kInsertCode), "\n"}));
  EXPECT_EQ(h.conv.setup.interleafMediaStr, cat({kSelect, j(kFilmCode), "\n"}));
}

INSTANTIATE_TEST_SUITE_P(LfCrCrLf, SetupLineEnds, ::testing::Values("\n", "\r", "\r\n"));

TEST(SetupPass, WithoutBeginSetupCopiesTheJob) {
  const std::string job = "%%Page: 1 1\n%%EndSetup\nshowpage\n%%EOF\n";
  SetupHarness h(job);
  EXPECT_EQ(h.run(), job);
  EXPECT_EQ(h.left(), "<end>");
}

TEST(SetupPass, InputEndingInsideTheSectionEndsThePass) {
  const std::string job = "%%BeginSetup\n[{\n%%BeginFeature: *MediaType Plain\n";
  SetupHarness h(job);
  EXPECT_EQ(h.run(), job);
  EXPECT_EQ(h.left(), "<end>");
}

// "%%EndSetup" ends the section even when awaited blocks never came: the
// medium, the input slot and the blank front cover still follow it.
TEST(SetupPass, EndSetupEndsTheScanWithBlocksMissing) {
  SetupHarness h(cat({"%%BeginSetup\n", kSlot, kCover, "%%EndSetup\n", "%%Page: 1 1\n"}));
  h.conv.settings.inputSlot = "Tray2";
  h.conv.settings.covermodeCode = kCoverBlankFront;
  h.conv.settings.pageinsertCode = -1;  // removal of the insert block stays pending
  std::string out = h.run();
  const std::string front =
      cat({"\n", kSelect, "%front cover\n", kCoverCode, "\n", "\nshowpage\n"});
  const std::string media = cat({kSelect, kSlotCode, "\n"});
  EXPECT_EQ(out, cat({"%%BeginSetup\n", kSlot, kRemoved, "%%EndSetup\n", kSlotCode, front, media}));
  EXPECT_EQ(h.left(), "%%Page: 1 1\n");
  EXPECT_FALSE(h.conv.setup.duplexFlag);
}

// A block that runs into "%%EndSetup" ends there: the line is the
// section's end whichever handler left it.
TEST(SetupPass, ABlockWithoutItsEndStopsAtTheSectionEnd) {
  SetupHarness h(
      cat({"%%BeginSetup\n", "%%BeginFeature: *Duplex None\n", "<</Duplex false>> setpagedevice\n",
           "%%EndSetup\n", kMedia, "%%EndSetup\n", "%%Page: 1 1\n"}));
  std::string out = h.run();
  EXPECT_EQ(out, cat({"%%BeginSetup\n", "%%BeginFeature: *Duplex None\n",
                      "statusdict begin false setduplexmode false settumble end\n", "%%EndSetup\n"}));
  EXPECT_EQ(h.left(), "[{\n");
}

struct CollateCase {
  const char* name;
  std::int32_t storageModeCode;
  bool accessCodeFound;
  std::string_view accessCode;
  std::string_view boxPassword;
  std::string_view boxNumber;
  std::string_view body;
  std::string_view rewritten;
};

TEST(SetupPass, CollateBlock) {
  constexpr std::string_view kBody =
      "userdict /VRStorage << /HoldType 0 /HoldKey (6283) /Destination [0000] >> pop pop pop\n";
  static const CollateCase kCases[] = {
      {"access code", 0, true, "4321", "", "", kBody,
       "userdict /VRStorage << /HoldType 1 /HoldKey (4321) /Destination [0000] >> put\n"},
      {"box password and number", kCustomBoxCode, false, "", "99", "12", kBody,
       "userdict /VRStorage << /HoldType 1 /HoldKey (99) /Destination [0012] >> put\n"},
      {"access code before password", kCustomBoxCode, true, "1", "2", "", kBody,
       "userdict /VRStorage << /HoldType 1 /HoldKey (1) /Destination [0000] >> put\n"},
      // A box number the filter warns about leaves the printer's default box.
      {"negative box", kCustomBoxCode, false, "", "", "-5", kBody, kBody},
      {"box without digits", kCustomBoxCode, false, "", "", "abc", kBody, kBody},
      {"box with blanks and letters", kCustomBoxCode, false, "", "", " 7x", kBody,
       "userdict /VRStorage << /HoldType 0 /HoldKey (6283) /Destination [0007] >> pop pop pop\n"},
      {"overflowing box", kCustomBoxCode, false, "", "", "99999999999", kBody, kBody},
      {"negative overflow", kCustomBoxCode, false, "", "", "-99999999999", kBody, kBody},
      {"box of five digits", kCustomBoxCode, false, "", "", "12345", kBody,
       "userdict /VRStorage << /HoldType 0 /HoldKey (6283) /Destination [12345] >> pop pop pop\n"},
      {"nothing to set", kCustomBoxCode, false, "", "", "", kBody, kBody},
      {"first occurrences only", kCustomBoxCode, true, "5", "", "3",
       "/HoldType 0 /HoldKey (6283) /Destination [0000] pop pop pop\n"
       "/HoldType 0 /HoldKey (6283) /Destination [0000] pop pop pop\n",
       "/HoldType 1 /HoldKey (5) /Destination [0003] put\n"
       "/HoldType 0 /HoldKey (6283) /Destination [0000] pop pop pop\n"},
      {"key escaped", 0, true, "a)b(c\\\n", "", "", kBody,
       "userdict /VRStorage << /HoldType 1 /HoldKey (a\\)b\\(c\\\\\\012) /Destination [0000] >> "
       "put\n"},
      // The key's own text is never searched for the later replacements.
      {"key holding search texts", kCustomBoxCode, true, "pop pop pop /Destination [0000]", "", "3",
       kBody,
       "userdict /VRStorage << /HoldType 1 /HoldKey (pop pop pop /Destination [0000]) "
       "/Destination [0003] >> put\n"},
      {"non-ASCII bytes pass unchanged", 0, true, "9", "", "",
       "% Gr\xF6\xDF"
       "e\n/HoldKey (6283)\n",
       "% Gr\xF6\xDF"
       "e\n/HoldKey (9)\n"},
  };
  for (const CollateCase& c : kCases) {
    SetupHarness h(cat({"%%BeginSetup\n[{\n%%BeginFeature: *VRCollate CustomBox\n", c.body,
                        "%%EndFeature\n} stopped cleartomark\n%%EndSetup\n%%Page: 1 1\n"}));
    h.conv.settings.jobInfo.storageModeCode = c.storageModeCode;
    h.conv.settings.jobInfo.accessCodeFound = c.accessCodeFound;
    h.set(ticket::kAccessCodeValue, std::string(c.accessCode));
    h.set(ticket::kBoxPasswordValue, std::string(c.boxPassword));
    h.set(ticket::kBoxNumberValue, std::string(c.boxNumber));
    EXPECT_EQ(h.run(), cat({"%%BeginSetup\n[{\n%%BeginFeature: *VRCollate CustomBox\n",
                            kOwnOperators, c.rewritten, kOwnOperatorsEnd,
                            "%%EndFeature\n} stopped cleartomark\n%%EndSetup\n"}))
        << c.name;
    EXPECT_EQ(h.left(), "%%Page: 1 1\n") << c.name;
  }
}

TEST(SetupPass, CollateBlockUntouchedUnlessBoxOrAccessCode) {
  const std::string job = cat({"%%BeginSetup\n", kCollate, "%%EndSetup\n"});
  SetupHarness h(job);
  h.conv.settings.jobInfo.storageModeCode = 6;
  h.set(ticket::kBoxNumberValue, "12");
  EXPECT_EQ(h.run(), job);
}

// A storage block without its end line is rewritten as far as it was
// collected, whatever cut it short: the end of the input, "%%EndSetup"
// (which still ends the section, with the job's medium after it), or the
// size bound (the rest of the block then passes line by line). A held job
// stays held.
TEST(SetupPass, CollateBlockWithoutItsEndKeepsTheHold) {
  const std::string begin = "%%BeginSetup\n[{\n%%BeginFeature: *VRCollate CustomBox\n";
  const std::string body = "<< /HoldType 0 /HoldKey (6283) >> pop pop pop\n";
  const std::string held = kOwnOperators + "<< /HoldType 1 /HoldKey (7) >> put\n" + kOwnOperatorsEnd;
  // Lines of filler that take the block past the bound: the block holds
  // whole lines up to kStorageBlockLimit bytes, its begin line included.
  const std::string fillerLine = std::string(1023, 'x') + "\n";
  const std::string beginLine = "%%BeginFeature: *VRCollate CustomBox\n";
  std::string filler, fits;
  while (filler.size() <= kStorageBlockLimit) {
    if (beginLine.size() + filler.size() + fillerLine.size() <= kStorageBlockLimit) fits += fillerLine;
    filler += fillerLine;
  }
  const std::string rest = filler.substr(fits.size());
  // A line longer than the reader's bound goes out as it is read, in its place.
  const std::string longLine = "% " + std::string(FileParser::kMaxLineLength, 'y') + "\n";
  struct Case {
    const char* name;
    std::string job;
    std::string written;
    std::string left;
  };
  const std::string tail = "%%EndFeature\n} stopped cleartomark\n";
  const Case cases[] = {
      {"end of input", begin + body, begin + held, ""},
      {"end of the section", begin + body + "%%EndSetup\n%%Page: 1 1\n",
       begin + held + "%%EndSetup\n", "%%Page: 1 1\n"},
      {"the wrapper's closing line", begin + body + "} stopped cleartomark\n%%EndSetup\n%%Page: 1 1\n",
       begin + held + "} stopped cleartomark\n%%EndSetup\n", "%%Page: 1 1\n"},
      // The next block is still found: the job's medium follows "%%EndSetup".
      {"the next block",
       begin + body + "%%BeginFeature: *MediaType Plain\n" + kMediaCode +
           "%%EndFeature\n%%EndSetup\n%%Page: 1 1\n",
       begin + held + "%%BeginFeature: *MediaType Plain\n" + kMediaCode + "%%EndFeature\n%%EndSetup\n" +
           kMediaCode,
       "%%Page: 1 1\n"},
      // Beyond the bound the block is not looked into.
      {"past the bound", begin + filler + body + tail,
       begin + kOwnOperators + fits + kOwnOperatorsEnd + rest + body + tail, ""},
      {"a line longer than the reader's bound", begin + longLine + body + tail,
       begin + kOwnOperators + longLine + "<< /HoldType 1 /HoldKey (7) >> put\n" + kOwnOperatorsEnd +
           tail,
       ""},
  };
  for (const Case& c : cases) {
    SetupHarness h(c.job);
    h.conv.settings.jobInfo.accessCodeFound = true;
    h.set(ticket::kAccessCodeValue, "7");
    EXPECT_EQ(h.run(), c.written) << c.name;
    EXPECT_EQ(h.left(), c.left.empty() ? "<end>" : c.left) << c.name;
  }
}

// A typed value that ends in a backslash would escape its string's closing
// parenthesis: that backslash is escaped. Values whose string closes, and
// lines that are not a typed value's string, pass as they came.
TEST(SetupPass, TypedValueEndingInABackslashKeepsItsStringClosed) {
  const std::string begin = "[{\n%%BeginFeature: *CustomVrWatermarkText True\n";
  const std::string rest = "pop\n%%EndFeature\n} stopped cleartomark\n";
  struct Case {
    std::string value;    // the line after the feature's begin line
    std::string written;  // as the pass writes it
  };
  const Case cases[] = {
      {"(C:\\)\n", "(C:\\\\)\n"},
      {"(a\\\\\\)\n", "(a\\\\\\\\)\n"},
      {"(\\)\r\n", "(\\\\)\r\n"},
      {"(a\\\\)\n", "(a\\\\)\n"},
      {"(x\\051y)\n", "(x\\051y)\n"},
      {"()\n", "()\n"},
      {"pop\\)\n", "pop\\)\n"},
  };
  for (const Case& c : cases) {
    // Two typed values, so that every one is looked at, not only the first.
    SetupHarness h("%%BeginSetup\n" + begin + c.value + rest + begin + c.value + rest +
                   "%%EndSetup\n%%Page: 1 1\n");
    const std::string block = begin + c.written + rest;
    EXPECT_EQ(h.run(), "%%BeginSetup\n" + block + block + "%%EndSetup\n") << c.value;
    EXPECT_EQ(h.left(), "%%Page: 1 1\n") << c.value;
  }
  // The section's end right after the value still ends the section.
  SetupHarness cut("%%BeginSetup\n" + begin + "(C:\\)\n%%EndSetup\n%%Page: 1 1\n");
  EXPECT_EQ(cut.run(), "%%BeginSetup\n" + begin + "(C:\\\\)\n%%EndSetup\n");
  EXPECT_EQ(cut.left(), "%%Page: 1 1\n");
}

// A removed block without a body takes just its two lines along; the
// wrapper's closing line stays.
TEST(SetupPass, RemovedBlockWithoutBody) {
  SetupHarness h("%%BeginSetup\n[{\n%%BeginFeature: *CoverMediaType Thick\n%%EndFeature\n"
                 "} stopped cleartomark\n%%EndSetup\n%%Page: 1 1\n");
  EXPECT_EQ(h.run(), "%%BeginSetup\n[{\n} stopped cleartomark\n%%EndSetup\n");
  EXPECT_EQ(h.left(), "%%Page: 1 1\n");
}

// Every block the pass takes out leaves whole, and the rewritten storage
// block keeps its end line: begin and end lines stay paired.
TEST(SetupPass, FeatureBlocksStayBalanced) {
  auto balance = [](const std::string& text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      if (line.starts_with("%%BeginFeature:") && depth++ != 0) return -1;
      if (line.starts_with("%%EndFeature") && --depth != 0) return -1;
      at = end + 1;
    }
    return depth;
  };
  for (bool functionsOn : {false, true}) {
    SetupHarness h(fullSetup());
    h.conv.settings.jobInfo.accessCodeFound = true;
    h.set(ticket::kAccessCodeValue, "7");
    if (functionsOn) {
      h.conv.settings.covermodeCode = kCoverFrontWithPage;
      h.conv.settings.transparencyinterleavingCode = 1;
      h.conv.settings.pageinsertCode = 0;
    }
    std::string out = h.run();
    EXPECT_EQ(balance(out), 0) << out;
    EXPECT_NE(out.find("/HoldType 1 /HoldKey (7) /Destination [0000] >> put\n" + kOwnOperatorsEnd +
                       "%%EndFeature\n"),
              std::string::npos)
        << out;
  }
}

struct DuplexCase {
  std::int32_t duplexNum;
  std::string_view begin;
  std::string_view body;
  bool flag;
};

TEST(SetupPass, DuplexFollowsTheTicket) {
  static const DuplexCase kCases[] = {
      {0, "%%BeginFeature: *Duplex None\n",
       "statusdict begin false setduplexmode false settumble end\n", false},
      {1, "%%BeginFeature: *Duplex None\n",
       "statusdict begin false setduplexmode false settumble end\n", false},
      {-2, "%%BeginFeature: *Duplex None\n",
       "statusdict begin false setduplexmode false settumble end\n", false},
      {2, "%%BeginFeature: *Duplex DuplexNoTumble\n",
       "statusdict begin true setduplexmode false settumble end\n", true},
      {3, "%%BeginFeature: *Duplex DuplexTumble\n",
       "statusdict begin true setduplexmode true settumble end\n", true},
      {4, "%%BeginFeature: *Duplex None\n",
       "statusdict begin false setduplexmode false settumble end\n", true},
  };
  const std::string job =
      feature("*Duplex DuplexTumble", "<</Duplex true /Tumble true>> setpagedevice\n");
  for (const DuplexCase& c : kCases) {
    // The second duplex block passes unchanged.
    SetupHarness h(cat({"%%BeginSetup\n", job, job, "%%EndSetup\n"}));
    h.conv.settings.duplexNum = c.duplexNum;
    h.set(ticket::kDuplexing, std::to_string(c.duplexNum));
    EXPECT_EQ(h.run(),
              cat({"%%BeginSetup\n[{\n", c.begin, c.body, kFeatureEnd, job, "%%EndSetup\n"}))
        << c.duplexNum;
    EXPECT_EQ(h.conv.setup.duplexFlag, c.flag) << c.duplexNum;
  }
}

// Without a duplex setting in the options, the job's own choice stands.
TEST(SetupPass, DuplexFollowsTheJobWithoutATicketSetting) {
  static const struct {
    std::string_view jobChoice;
    DuplexCase expected;
  } kCases[] = {
      {"*Duplex DuplexNoTumble",
       {2, "%%BeginFeature: *Duplex DuplexNoTumble\n",
        "statusdict begin true setduplexmode false settumble end\n", true}},
      {"*Duplex DuplexTumble",
       {3, "%%BeginFeature: *Duplex DuplexTumble\n",
        "statusdict begin true setduplexmode true settumble end\n", true}},
      {"*Duplex None",
       {0, "%%BeginFeature: *Duplex None\n",
        "statusdict begin false setduplexmode false settumble end\n", false}},
  };
  for (const auto& c : kCases) {
    SetupHarness h(cat({"%%BeginSetup\n", feature(c.jobChoice, "<</Duplex true>> setpagedevice\n"),
                        "%%EndSetup\n"}));
    EXPECT_EQ(h.run(), cat({"%%BeginSetup\n[{\n", c.expected.begin, c.expected.body, kFeatureEnd,
                            "%%EndSetup\n"}))
        << c.jobChoice;
    EXPECT_EQ(h.conv.setup.duplexNum, c.expected.duplexNum) << c.jobChoice;
    EXPECT_EQ(h.conv.setup.duplexFlag, c.expected.flag) << c.jobChoice;
  }
}

TEST(SetupPass, ManagementNumber) {
  SetupHarness h(cat({"%%BeginSetup\n", kManagement,
                      "(1) statusdict /setmanagementnumber get exec\n", "%%EndSetup\n"}));
  h.conv.settings.jobInfo.managementCodeFound = true;
  h.set(ticket::kManagementCodeValue, "0042) pop (x\r");
  EXPECT_EQ(h.run(),
            cat({"%%BeginSetup\n[{\n%%BeginFeature: *VRManagement True\n",
                 "systemdict begin {end (0042\\) pop \\(x\\015) statusdict /setmanagementnumber get "
                 "exec} bind exec\n",
                 kFeatureEnd,
                 "(1) statusdict /setmanagementnumber get exec\n", "%%EndSetup\n"}));
}

struct BodyCase {
  std::string_view body;  // the lines between the begin line and the end of the block
  std::string_view code;  // what the media-type handler keeps
  std::string_view slot;  // what the input-slot handler keeps
};

// One-line and two-line bodies of the media-type and input-slot blocks.
TEST(SetupPass, MediaTypeAndInputSlotBodies) {
  static const BodyCase kCases[] = {
      {"<</MediaType (Plain)>> setpagedevice\n%%EndFeature\n",
       "<</MediaType (Plain)>> setpagedevice\n", "<</MediaType (Plain)>> setpagedevice\n"},
      {"/Plain\n<</MediaType (Plain)>> setpagedevice\n%%EndFeature\n",
       "/Plain\n<</MediaType (Plain)>> setpagedevice\n",
       "/Plain\n<</MediaType (Plain)>> setpagedevice\n"},
      {"/Plain selectmedia\n%%EndFeature\n", "\n", ""},
      {"ab\n%%EndFeature\n", "\n", ""},
      {"a\n%%EndFeature\n", "a\n", "a\n"},
      {"\n%%EndFeature\n", "\n", "\n"},
      {"\r\n%%EndFeature\r\n", "\r\n", "\r\n"},
      {"<</MediaType (\xE1\xFE)>> setpagedevice\n%%EndFeature\n",
       "<</MediaType (\xC3\x86\xEF\xBF\xBD)>> setpagedevice\n",
       "<</MediaType (\xC3\x86\xEF\xBF\xBD)>> setpagedevice\n"},
  };
  for (const BodyCase& c : kCases) {
    {
      const std::string block = cat({"%%BeginFeature: *MediaType X\n", c.body});
      SetupHarness h(cat({"%%BeginSetup\n", block, "%%EndSetup\n"}));
      EXPECT_EQ(h.run(), cat({"%%BeginSetup\n", block, "%%EndSetup\n", c.code})) << c.body;
      EXPECT_EQ(h.conv.setup.mediaTypeStr, c.code) << c.body;
      EXPECT_EQ(h.conv.setup.covers.jobMediaStr, cat({kSelect, c.code, "\n"})) << c.body;
    }
    {
      const std::string block = cat({"%%BeginFeature: *InputSlot X\n", c.body});
      SetupHarness h(cat({"%%BeginSetup\n", block, "%%EndSetup\n"}));
      h.conv.settings.inputSlot = "X";
      EXPECT_EQ(h.run(), cat({"%%BeginSetup\n", block, "%%EndSetup\n", c.slot})) << c.body;
      EXPECT_EQ(h.conv.setup.inputTrayStr, c.slot) << c.body;
      EXPECT_EQ(h.conv.setup.covers.jobMediaStr, cat({kSelect, c.slot, "\n"})) << c.body;
    }
  }
}

TEST(SetupPass, InputSlotReplacesAnEarlierMediaType) {
  SetupHarness before(cat({"%%BeginSetup\n", kMedia, kSlot, "%%EndSetup\n"}));
  before.conv.settings.inputSlot = "Tray2";
  before.run();
  EXPECT_EQ(before.conv.setup.covers.jobMediaStr, cat({kSelect, kSlotCode, "\n"}));

  SetupHarness after(cat({"%%BeginSetup\n", kSlot, kMedia, "%%EndSetup\n"}));
  after.conv.settings.inputSlot = "Tray2";
  after.run();
  EXPECT_EQ(after.conv.setup.covers.jobMediaStr, cat({kSelect, kSlotCode, "\n", kSelect, kMediaCode, "\n"}));
}

struct CaptureCase {
  std::string_view body;     // between the begin line and what follows the block
  std::string_view written;  // what reaches the output of the block
  std::string_view front;    // frontCoverStr after kSelect (cover mode 1: no page ends)
  std::string_view back;     // backCoverStr after kSelect
  std::string_view sheet;    // insertMediaStr / interleafMediaStr after kSelect
};

// Cover, insert and interleaf blocks leave the section; their code is kept.
TEST(SetupPass, CapturedMediaBlocks) {
  static const CaptureCase kCases[] = {
      {"<</MediaType (Thick)>> setpagedevice\n%%EndFeature\n", "",
       "%front cover\n<</MediaType (Thick)>> setpagedevice\n\n",
       "%back cover\n<</MediaType (Thick)>> setpagedevice\n\n",
       "<</MediaType (Thick)>> setpagedevice\n\n"},
      {"/Thick\n<</MediaType (Thick)>> setpagedevice } stopped cleartomark\n%%Comment\n",
       "<</MediaType (Thick)>> setpagedevice } stopped cleartomark\n%%Comment\n",
       "%front cover\n/Thick\n\n<</MediaType (Thick)>> setpagedevice } stopped cleartomark\n",
       "%back cover\n/Thick\n\n<</MediaType (Thick)>> setpagedevice } stopped cleartomark\n",
       "/Thick\n\n<</MediaType (Thick)>> setpagedevice } stopped cleartomark\n"},
      {"/Thick\nselectmedia } stopped cleartomark\n%%Comment\n",
       "selectmedia } stopped cleartomark\n%%Comment\n", "%%front cover\n", "%%back cover\n", ""},
      {"/Thick\n%%EndFeature\n} stopped cleartomark\n", "} stopped cleartomark\n",
       "%%front cover\n", "%%back cover\n", ""},
      {"<</MediaType (Gl\xE1nz)>> setpagedevice\n%%EndFeature\n", "",
       "%front cover\n<</MediaType (Gl\xC3\x86nz)>> setpagedevice\n\n",
       "%back cover\n<</MediaType (Gl\xC3\x86nz)>> setpagedevice\n\n",
       "<</MediaType (Gl\xC3\x86nz)>> setpagedevice\n\n"},
  };
  enum Kind { kCoverBlock, kInsertBlock, kInterleafBlock };
  static const std::string_view kBegin[] = {
      "%%BeginFeature: *CoverMediaType T\n",
      "%%BeginFeature: *PageMediaType T\n",
      "%%BeginFeature: *TransMediaType T\n",
  };
  for (const CaptureCase& c : kCases) {
    for (Kind kind : {kCoverBlock, kInsertBlock, kInterleafBlock}) {
      SetupHarness h(cat({"%%BeginSetup\n", kBegin[kind], c.body, "%%EndSetup\n"}));
      if (kind == kCoverBlock) h.conv.settings.covermodeCode = kCoverFrontWithPage;
      if (kind == kInsertBlock) h.conv.settings.pageinsertCode = 2;
      if (kind == kInterleafBlock) h.conv.settings.transparencyinterleavingCode = 1;
      EXPECT_EQ(h.run(), cat({"%%BeginSetup\n", c.written, "%%EndSetup\n"})) << c.body << kind;
      if (kind == kCoverBlock) {
        EXPECT_EQ(h.conv.setup.covers.frontCoverStr, cat({kSelect, c.front})) << c.body;
        EXPECT_EQ(h.conv.setup.covers.backCoverStr, cat({kSelect, c.back})) << c.body;
      } else {
        const std::string& text = kind == kInsertBlock ? h.conv.setup.insertMediaStr : h.conv.setup.interleafMediaStr;
        EXPECT_EQ(text, cat({kSelect, c.sheet})) << c.body;
      }
    }
  }
}

}  // namespace
}  // namespace velfilter
