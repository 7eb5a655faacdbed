// The job control the app adds: the printer description's feature code in
// the document's setup section, and the PJL around the job.
#include "app/job_control.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter::app {
namespace {

using velfilter::testing::StringSink;
using velfilter::testing::StringSource;

// Tests `writeWithJobControl` and `makeJobControl`. `writeWithJobControl` wraps a PostScript
// document in the job control's PJL begin and end and places its setup code at the start of the
// job's own setup section. It adds the header, prolog or setup section when the document lacks
// them. `makeJobControl` builds that control from option pairs, the copy count, the user and the
// title. Short markers stand in for the PJL and setup code here so each output can be compared
// whole.
const JobControl kControl = {"<JCL>\n", "<SETUP>\n", "<END>", 0, 0};

TEST(WriteWithJobControl, SetupCodeWhereTheSetupSectionStarts) {
  struct Case {
    const char* name;
    const char* document;
    const char* expected;
  } cases[] = {
      {"setup section",
       "%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\nx\n%%EndSetup\n%%Page: 1 1\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n<SETUP>\nx\n%%EndSetup\n%%Page: 1 1\n<END>"},
      {"no setup section: one before the first page",
       "%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n<SETUP>\n%%EndSetup\n%%Page: 1 1\n<END>"},
      {"no prolog: an empty one first",
       "%!PS-Adobe-3.0\n%%BeginSetup\n%%EndSetup\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n<SETUP>\n%%EndSetup\n<END>"},
      {"an embedded document's setup is not the job's",
       "%!PS-Adobe-3.0\n%%BeginProlog\n%%BeginDocument: x\n%%BeginSetup\n%%EndDocument\n%%EndProlog\n%%Page: 1 1\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%BeginProlog\n%%BeginDocument: x\n%%BeginSetup\n%%EndDocument\n%%EndProlog\n"
       "%%BeginSetup\n<SETUP>\n%%EndSetup\n%%Page: 1 1\n<END>"},
      {"no pages: the section at the end",
       "%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n<SETUP>\n%%EndSetup\n<END>"},
      {"no structure: one page",
       "%!\nshowpage\n",
       "<JCL>\n%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n<SETUP>\n"
       "%%EndSetup\n%%Page: 1 1\n%!\nshowpage\n<END>"},
  };
  for (const Case& c : cases) {
    StringSource document(c.document);
    StringSink out;
    EXPECT_TRUE(writeWithJobControl(&document, kControl, &out).isOk()) << c.name;
    EXPECT_EQ(out.text, c.expected) << c.name;
  }
}

TEST(WriteWithJobControl, ReadAndWriteFailuresAreErrors) {
  // This source is set to fail partway through its reads, and the write must report an error
  // rather than succeed on a truncated job.
  StringSource failing("%!PS-Adobe-3.0\n%%Page: 1 1\n", 10);
  StringSink out;
  EXPECT_FALSE(writeWithJobControl(&failing, kControl, &out).isOk());
  StringSource document("%!PS-Adobe-3.0\n%%Page: 1 1\n");
  StringSink full;
  // The sink's first write fails, so even the PJL begin cannot be written.
  full.failWrites = {0};
  EXPECT_FALSE(writeWithJobControl(&document, kControl, &full).isOk());
}

TEST(MakeJobControl, FeatureCodeOfThePrinterDescription) {
  JobControl control;
  ASSERT_TRUE(makeJobControl({{"InputSlot", "Tray2"}, {"PageSize", "Letter"}, {"AccessCodeValue", "Custom.1)2\\"}},
                             3, 7, "alice", "report", &control)
                  .isOk());
  // InputSlot Tray2 becomes a feature block naming tray 2, and it turns manual feed off.
  EXPECT_NE(control.setupCode.find("%%BeginFeature: *InputSlot Tray2\n% tray 2\n"
                                   "<</ManualFeed false /MediaPosition 2>> setpagedevice\n%%EndFeature\n"),
            std::string::npos);
  // A typed value reaches the feature code as a closed PostScript string.
  EXPECT_NE(control.setupCode.find("\n(1\\0512\\\\)\npop\n"), std::string::npos) << control.setupCode;
  // The printer makes the copies.
  EXPECT_NE(control.setupCode.find("%RBIBeginNonPPDFeature: *NumCopies 3\n3/languagelevel"), std::string::npos);
  // PageSize Letter gives the page size in points: 8.5 by 11 inches at 72 points per inch is 612
  // by 792.
  EXPECT_EQ(control.pageWidth, 612);
  EXPECT_EQ(control.pageLength, 792);
  // The PJL begins with the universal exit language escape, and the following checks require the
  // PostScript language switch and the end-of-job command.
  EXPECT_TRUE(control.jclBegin.starts_with("\x1b%-12345X@PJL")) << control.jclBegin;
  EXPECT_NE(control.jclBegin.find("@PJL ENTER LANGUAGE=POSTSCRIPT\n"), std::string::npos);
  EXPECT_NE(control.jclEnd.find("@PJL EOJ"), std::string::npos);
}

}  // namespace
}  // namespace velfilter::app
