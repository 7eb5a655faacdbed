#include <gtest/gtest.h>

#include "convert/publishing/interleave_procs.h"
#include "pass_fixture.h"

namespace velfilter::testing {
namespace {

const std::string kTi = "TI\n";
// The procedures every interleaf calls come with the first one.
const std::string kProcs(publishing::kInterleafProcs);
const std::string kSheetOpen = "VelfilterInterleaf/sheetopen get exec\n";
const std::string kSheetClose = "{setpagedevice}VelfilterInterleaf/sheetclose get exec\n";
// Plain: the device's own showpage, whatever the job made of the name.
const std::string kBlankPlain = kSheetOpen + kTi + "systemdict/showpage get exec\n" + kSheetClose;
// Wrapped: setpagedevice, which the spooler's n-up wrapper turns off, is
// switched on to return to the job's medium; the restore turns it off again.
const std::string kPageDeviceOn =
    "userdict/CUPSsetpagedevice known{userdict/setpagedevice userdict/CUPSsetpagedevice get put}if\n";
const std::string kBlankWrapped = kSheetOpen + kTi + "ESPshowpage\n{" + kPageDeviceOn +
                                  "setpagedevice}VelfilterInterleaf/sheetclose get exec\n";
const std::string kBlankPrinterNup = kSheetOpen + "finalpage\n" + kTi +
                                     "\nshowpage\nuserdict/showpage/nupshowpage load put\n"
                                     "startnup\n" + kSheetClose;

// Printed interleaves: every copied page runs in a save of its own, opened
// before the page and closed after it; the copy follows only when the page
// kept to its own save level, and a blank interleaf takes its place when not.
const std::string kPageSave = "VelfilterInterleaf/pageopen get exec\n";
const std::string kCopyEnd = "%velfilter: the copy ends here\n";
std::string pageClose(const std::string& blank) {
  return "VelfilterInterleaf/pageclose get exec\nVelfilterInterleaf/copy get not{\n" + blank +
         "}if\nVelfilterInterleaf/copy get not{currentfile 0(%velfilter: the copy ends "
         "here)/SubFileDecode filter flushfile}if\n";
}

// A printed interleaf: the page's text on the interleaf medium, closing the
// page's save first and opening the next page's after (none after the last).
std::string printedCopy(const std::string& pageText, bool last = false,
                        const std::string& blank = kBlankPlain,
                        const std::string& showpageOff = "",
                        const std::string& pageDeviceOn = "") {
  return pageClose(blank) + kSheetOpen + kTi + "\n" + showpageOff +
         "VelfilterInterleaf/copystart get exec\n" + pageText + "\n{" + pageDeviceOn +
         "setpagedevice}VelfilterInterleaf/sheetclose get exec\n" + kCopyEnd +
         (last ? "" : kPageSave);
}

// The placements of blank interleaves, the first with the procedures.
std::vector<Placement> blanks(std::vector<Placement> placed) {
  if (!placed.empty()) placed.front().text = kProcs + placed.front().text;
  return placed;
}

// Bytes 0..255 over and over: no page comment, not UTF-8. The last is a
// line end, so that a page comment after the block starts a line.
std::string binaryBlock(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 256);
  if (n > 0) bytes.back() = '\n';
  return bytes;
}

PassSettings interleaving(std::int32_t code, std::uint32_t pages, std::int32_t nup = 1,
                          bool pdf = false) {
  PassSettings s;
  s.transparencyinterleavingCode = code;
  s.pageCount = pages;
  s.nup = nup;
  s.printerComposesNup = pdf;
  return s;
}

TEST(Interleave, BlankInterleafAfterEveryPage) {
  struct Case {
    const char* name;
    int pages;
    std::int32_t nup;
    bool pdf;
    std::vector<Placement> placed;
  } cases[] = {
      {"three pages", 3, 1, false, {{2, kBlankPlain}, {3, kBlankPlain}, {0, kBlankPlain}}},
      {"one page", 1, 1, false, {{0, kBlankPlain}}},
      // The wrapper's page comments count sheets: two sheets, two interleaves.
      {"wrapped, two sheets", 2, 2, false, {{2, kBlankWrapped}, {0, kBlankWrapped}}},
      {"wrapped, one sheet", 1, 4, false, {{0, kBlankWrapped}}},
      {"wrapped, three sheets", 3, 2, false,
       {{2, kBlankWrapped}, {3, kBlankWrapped}, {0, kBlankWrapped}}},
      // Printer n-up: one interleaf per sheet of four input pages.
      {"printer n-up, nine pages", 9, 4, true,
       {{5, kBlankPrinterNup}, {9, kBlankPrinterNup}, {0, kBlankPrinterNup}}},
      // The last sheet (pages 5 to 7) gets its interleaf before the trailer.
      {"printer n-up, seven pages", 7, 4, true, {{5, kBlankPrinterNup}, {0, kBlankPrinterNup}}},
      {"printer n-up, one sheet", 3, 4, true, {{0, kBlankPrinterNup}}},
  };
  for (const Case& k : cases) {
    PassRun run = runPass(interleaving(1, static_cast<std::uint32_t>(k.pages), k.nup, k.pdf),
                          assemble(k.pages, {}));
    EXPECT_EQ(run.out, assemble(k.pages, blanks(k.placed))) << k.name;
  }
}

TEST(Interleave, CommentsAtTheChunkBoundary) {
  // Page 2's comment begins at `at`; page 1 is padded to put it there.
  // Cut by the boundary, right at the next chunk, inside the next chunk.
  for (std::size_t at : {std::size_t{4096 - 5}, std::size_t{4096}, std::size_t{4096 + 10}}) {
    std::string first = page(1);
    const std::size_t pad = at - first.size() - 2;
    first.append("%").append(pad, 'x').append("\n");
    const std::string rest = page(2) + page(3) + kTrailer;
    PassRun run = runPass(interleaving(1, 3), first + rest);
    EXPECT_EQ(run.out,
              first + kProcs + kBlankPlain + page(2) + kBlankPlain + page(3) + kBlankPlain + kTrailer)
        << at;
  }
}

TEST(Interleave, TrailerAtTheChunkBoundaryGetsOneInterleaf) {
  std::string first = page(1);
  const std::size_t pad = 4096 - first.size() - 2;
  first.append("%").append(pad, 'x').append("\n");
  PassRun run = runPass(interleaving(1, 1), first + kTrailer);
  EXPECT_EQ(run.out, first + kProcs + kBlankPlain + kTrailer);
}

TEST(Interleave, BinaryDataBetweenPages) {
  auto pageText = [](int i) { return page(i) + binaryBlock(3000); };
  PassRun run = runPass(interleaving(1, 4), assemble(4, {}, pageText));
  EXPECT_EQ(run.out,
            assemble(4, blanks({{2, kBlankPlain}, {3, kBlankPlain}, {4, kBlankPlain}, {0, kBlankPlain}}),
                     pageText));
}

TEST(Interleave, PrintedInterleafCopiesEachPage) {
  PassRun run = runPass(interleaving(2, 3), assemble(3, {}));
  EXPECT_EQ(run.out, kProcs + kPageSave + assemble(3, {{2, printedCopy(page(1))},
                                              {3, printedCopy(page(2))},
                                              {0, printedCopy(page(3), true)}}));
  // Pages larger than a chunk, with binary data, are copied whole; so is a
  // page whose successor's comment is cut by a chunk's end (page 1 ends 5
  // bytes before the first chunk does).
  auto bigPage = [](int i) {
    return page(i) + binaryBlock(i == 1 ? 4096 - 5 - page(1).size() : i == 2 ? 9000 : 100);
  };
  run = runPass(interleaving(2, 3), assemble(3, {}, bigPage));
  EXPECT_EQ(run.out, kProcs + kPageSave + assemble(3, {{2, printedCopy(bigPage(1))},
                                              {3, printedCopy(bigPage(2))},
                                              {0, printedCopy(bigPage(3), true)}},
                                          bigPage));
  // One page: its only copy goes before the trailer.
  EXPECT_EQ(runPass(interleaving(2, 1), assemble(1, {})).out,
            kProcs + kPageSave + assemble(1, {{0, printedCopy(page(1), true)}}));
}

// Wrapped: the copy's own showpage calls stay silent, as the wrapper has
// them on every sheet but past the last one. Printer n-up: a copy holds the
// pages of one sheet.
TEST(Interleave, PrintedInterleafInTheNupStyles) {
  const std::string off = "userdict/CUPSsetpagedevice known{userdict/showpage{}put}if\n";
  auto wrapped = [&](const std::string& pageText, bool last = false) {
    return printedCopy(pageText, last, kBlankWrapped, off, kPageDeviceOn);
  };
  PassRun run = runPass(interleaving(2, 2, 2), assemble(2, {}));
  EXPECT_EQ(run.out, kProcs + kPageSave +
                         assemble(2, {{2, wrapped(page(1))}, {0, wrapped(page(2), true)}}));

  auto sheet = [](const std::string& pageText, bool last = false) {
    return pageClose(kBlankPrinterNup) + kSheetOpen + "finalpage\n" + kTi +
           "\nuserdict/showpage/nupshowpage load put\nstartnup\n"
           "VelfilterInterleaf/copystart get exec\n" +
           pageText + "\n" + kSheetClose + kCopyEnd + (last ? "" : kPageSave);
  };
  run = runPass(interleaving(2, 5, 2, true), assemble(5, {}));
  EXPECT_EQ(run.out, kProcs + kPageSave + assemble(5, {{3, sheet(page(1) + page(2))},
                                              {5, sheet(page(3) + page(4))},
                                              {0, sheet(page(5), true)}}));
}

// A copy that cannot be read back from the staged job ends the pass with a
// read error: the page is not printed a second time, nor the job continued.
TEST(Interleave, PrintedCopyReadFailure) {
  StringSource source(assemble(3, {}));
  source.failReadAt = true;
  StringSink sink;
  PrintableDataConverter c(&source, &sink, JobContext{});
  applySettings(c, interleaving(2, 3));
  c.processPublishingFuncs("");
  c.flushWriteBuffer();
  EXPECT_TRUE(c.printableData.readFailed());
  EXPECT_EQ(sink.text.find("%%Page: 2 2"), std::string::npos) << sink.text;
}

TEST(Interleave, NothingToPlace) {
  // Without page comments the job is copied unchanged; code 0 copies too.
  const std::string job = "(no comments) show\nshowpage\n" + binaryBlock(5000);
  EXPECT_EQ(runPass(interleaving(1, 3), job).out, job);
  EXPECT_EQ(runPass(interleaving(0, 3), assemble(3, {})).out, assemble(3, {}));
  EXPECT_EQ(runPass(interleaving(1, 3), "").out, "");
}

}  // namespace
}  // namespace velfilter::testing
