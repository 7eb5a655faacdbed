// The publishing pass as a whole: which comments are page boundaries, and
// where interleaving begins after covers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "support/io.h"

#include "convert/publishing/interleave_procs.h"
#include "pass_fixture.h"

namespace velfilter::testing {
namespace {

const std::string kCv = "CV\n";
const std::string kBc = "BC\n";
const std::string kBlankInsert = "save\ncurrentpagedevice\nPI\n\nshowpage\nsetpagedevice\nrestore\n";
const std::string kInsertOpen = "save\ncurrentpagedevice\nPI\n\n";
const std::string kInsertClose = "\nsetpagedevice\nrestore\n";
const std::string kBlankInterleaf =
    "VelfilterInterleaf/sheetopen get exec\nTI\nsystemdict/showpage get exec\n"
    "{setpagedevice}VelfilterInterleaf/sheetclose get exec\n";
// The first interleaf of a job brings the procedures every interleaf calls.
const std::string kFirstBlankInterleaf = std::string(publishing::kInterleafProcs) + kBlankInterleaf;

// Page content holding page and trailer comments that begin no page: an
// embedded figure with its own (and a figure in it), a listing's text,
// comments in another letter case, data counted in bytes and in lines.
const std::string kDecoys =
    "%%BeginDocument: fig.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 1\n%%Page: 1 1\n"
    "%%BeginDocument: inner.eps\n%%Trailer\n%%EndDocument\n%%Page: 2 2\n%%Trailer\n%%EOF\n"
    "%%EndDocument\n"
    "(%%Page: 2 2) show\n(%%Trailer) show\n %%Page: 3 3\n"
    "%%page: 3 3\n%%PAGE: 2 2\n%%trailer\n"
    "%%BeginData: 22 ASCII Bytes\n%%Page: 4 4\n%%Trailer\n%%EndData\n"
    "%%BeginData: 2 ASCII Lines\r\n%%Page: 2 2\r\n%%Trailer\r\n%%EndData\n"
    "%%BeginBinary: 12\n%%Page: 3 3\n%%EndBinary\n";

std::string decoyPage(int i) { return page(i) + kDecoys; }

TEST(PublishingPass, OnlyWholeCommentLinesOutsideDocumentsAndDataArePageBoundaries) {
  struct Case {
    const char* name;
    PassSettings settings;
    std::vector<Placement> placed;
  };
  auto settings = [](std::function<void(PassSettings&)> set) {
    PassSettings s;
    s.pageCount = 4;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"front and back cover", settings([](PassSettings& s) { s.covermodeCode = 9; }),
       {{2, kCv}, {4, kBc}}},
      {"two back cover pages", settings([](PassSettings& s) { s.covermodeCode = 12; }),
       {{3, kBc}}},
      {"trailer back cover", settings([](PassSettings& s) { s.covermodeCode = 32; }),
       {{0, kBc}}},
      {"front cover, back cover after the last page",
       settings([](PassSettings& s) {
         s.covermodeCode = 1;
         s.covermodeButtonState = 2;
       }),
       {{2, kCv}, {0, kBc}}},
      {"blank insert sheet",
       settings([](PassSettings& s) {
         s.pageinsertCode = 0;
         s.pageinsertValue = "3";
       }),
       {{3, kBlankInsert}}},
      {"pages 2 and 4 on the insert paper",
       settings([](PassSettings& s) {
         s.pageinsertCode = 1;
         s.pageinsertValue = "2,4";
       }),
       {{2, kInsertOpen}, {3, kInsertClose}, {4, kInsertOpen}, {0, kInsertClose}}},
      {"blank interleaves", settings([](PassSettings& s) { s.transparencyinterleavingCode = 1; }),
       {{2, kFirstBlankInterleaf}, {3, kBlankInterleaf}, {4, kBlankInterleaf}, {0, kBlankInterleaf}}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(runPass(k.settings, assemble(4, {}, decoyPage)).out,
              assemble(4, k.placed, decoyPage))
        << k.name;
  }
}

// A page of more than one chunk: 80 lines of 62 bytes.
std::string largePage(int i) {
  std::string text = page(i);
  for (int line = 0; line < 80; ++line) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "72 %3d moveto (page %d line %2d the quick brown fox jumps) show\n",
                  700 - line * 10, i, line);
    text += buffer;
  }
  return text;
}

// Every line of job is in out, whole.
void expectLinesWhole(const std::string& job, const std::string& out, const char* name) {
  std::map<std::string, int> outLines;
  for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    ++outLines[out.substr(at, end - at)];
  }
  for (std::size_t at = 0, end; at < job.size(); at = end + 1) {
    end = job.find('\n', at);
    if (end == std::string::npos) end = job.size();
    EXPECT_GT(outLines[job.substr(at, end - at)], 0) << name << ": " << job.substr(at, end - at);
  }
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Interleaving begins where the front cover ends: the first body page is
// the first interleaved (and isolated from its own start), the cover pages
// get none. After a back cover no page is left to interleave.
TEST(PublishingPass, InterleavingAfterCovers) {
  for (auto pageText : {std::function<std::string(int)>(page), std::function<std::string(int)>(largePage)}) {
    const std::string job = assemble(4, {}, pageText);
    PassSettings s;
    s.pageCount = 4;
    s.transparencyinterleavingCode = 1;
    s.covermodeCode = 2;
    EXPECT_EQ(runPass(s, job).out,
              assemble(4, {{2, kCv}, {3, kFirstBlankInterleaf}, {4, kBlankInterleaf}, {0, kBlankInterleaf}},
                       pageText));
    s.covermodeCode = 3;  // body from page 3
    EXPECT_EQ(runPass(s, job).out,
              assemble(4, {{3, kCv}, {4, kFirstBlankInterleaf}, {0, kBlankInterleaf}}, pageText));
    s.covermodeCode = 8;
    EXPECT_EQ(runPass(s, job).out, assemble(4, {{4, kBc}}, pageText));
    s.transparencyinterleavingCode = 2;
    EXPECT_EQ(runPass(s, job).out, assemble(4, {{4, kBc}}, pageText));

    // Printed: pages 2 to 4 each once more; nothing the pass adds splits a
    // line, and page 2's save follows the return to the job's paper.
    s.covermodeCode = 2;
    const std::string out = runPass(s, job).out;
    const std::string name = pageText(1).size() > 4096 ? "large pages" : "small pages";
    expectLinesWhole(job, out, name.c_str());
    EXPECT_EQ(countOf(out, pageText(1)), 1) << name;
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(countOf(out, pageText(i)), 2) << name << " page " << i;
    const std::size_t cv = out.find(kCv);
    ASSERT_NE(cv, std::string::npos) << name;
    EXPECT_EQ(out.find(pageText(1)), 0u) << name;
    EXPECT_EQ(out.find("VelfilterInterleaf/pageopen", cv + kCv.size()) < out.find(pageText(2)), true)
        << name;
  }
}

// The pass moves the unchanged stretches and the printed copies from the
// staged job's descriptor when the kernel can, and through memory when it
// cannot or there is no descriptor; with the staged job's map of comment
// lines it passes over the chunks without one unread. The output is the
// same either way, to a file or a pipe, for pages far shorter and far longer
// than the stretches worth a move of their own, for a printed copy that
// directly follows its page, and for comments in embedded documents and in
// data, counted or running to its end comment. To a pipe, the pieces go out
// in batches.
TEST(PublishingPass, SameBytesWhicheverWayTheyTravel) {
  std::string stream;
  const std::size_t bodies[] = {10, 5000, 20000, 300000, 17000, 100};
  for (int i = 1; i <= 12; ++i) {
    stream += page(i) + std::string(bodies[i % 6], static_cast<char>('a' + i)) + "\n";
    if (i == 4) stream += kDecoys;
    if (i == 7) {
      stream += "%%BeginData:\n" + std::string(20000, 'q') + "\n%%Page: 8 8\n" +
                std::string(20000, 'r') + "\n%%EndData\n";
    }
    if (i == 9) {
      std::string data;
      while (data.size() < 10000) data += "%%Page: 10 10\n";
      stream += "%%BeginData: " + std::to_string(data.size()) + " Binary Bytes\n" + data +
                "%%EndData\n";
    }
    if (i == 10) {
      // Counted data without a comment line: passed over, it still counts.
      stream += "%%BeginData: 30000 Binary Bytes\n" + std::string(30000, 'b') + "%%EndData\n";
    }
    if (i == 11) {
      // A chunk with a comment line ends with a line end; the next chunks
      // hold no comment line, and the chunk after them begins inside a line
      // with "%%Page: 12 12" and ends with that line, just before page 12:
      // after passing over the quiet chunks, that is no page comment.
      const std::string commentLineClosingAChunk = "\n% c\n";
      stream.append((4096 - (stream.size() + commentLineClosingAChunk.size()) % 4096) % 4096, 'w');
      stream += commentLineClosingAChunk + std::string(2 * 4096 - 1, 'w') + "x%%Page: 12 12 ";
      stream.append(4095 - stream.size() % 4096, 'w');
      stream += "\n";
    }
  }
  // Many tiny pages: their printed copies are many short moves, which fill
  // the output's relay by its count of pieces long before its size.
  for (int i = 13; i <= 700; ++i) stream += page(i) + "x\n";
  stream += kTrailer;
  CommentLineMap commentLines;
  commentLines.note(stream, 0);
  PassSettings cases[4];
  cases[0].transparencyinterleavingCode = 1;
  cases[1].transparencyinterleavingCode = 2;
  cases[2].covermodeCode = 3;
  cases[2].pageCount = 12;
  cases[2].transparencyinterleavingCode = 2;
  cases[3].pageinsertCode = 0;
  cases[3].pageinsertValue = "2,5";
  cases[3].pageCount = 12;
  for (const PassSettings& settings : cases) {
    const std::string inMemory = runPass(settings, stream).out;
    ASSERT_GT(inMemory.size(), stream.size());
    for (bool toPipe : {false, true}) {
      for (auto [kernelCopies, mapped] : {std::pair{true, false}, {true, true}, {false, true}}) {
        int in = namelessFileWith(stream);
        int out[2] = {-1, -1};
        if (toPipe) {
          ASSERT_EQ(pipe(out), 0);
        } else {
          out[1] = namelessFileWith("");
        }
        std::string written;
        std::thread reader([&] {
          char block[65536];
          if (!toPipe) return;
          for (ssize_t got; (got = read(out[0], block, sizeof block)) > 0;) {
            written.append(block, static_cast<std::size_t>(got));
          }
        });
        allowKernelCopies(kernelCopies);
        {
          FdSource source(in);
          FdSink sink(out[1]);
          JobContext context;
          if (mapped) context.commentLines = &commentLines;
          PrintableDataConverter c(&source, &sink, context);
          applySettings(c, settings);
          c.processPublishingFuncs("");
          c.flushWriteBuffer();
        }
        allowKernelCopies(true);
        if (toPipe) {
          close(out[1]);
          reader.join();
          close(out[0]);
        } else {
          reader.join();
          written.resize(inMemory.size() + 1);
          written.resize(
              static_cast<std::size_t>(pread(out[1], written.data(), written.size(), 0)));
          close(out[1]);
        }
        close(in);
        EXPECT_TRUE(written == inMemory) << settings.transparencyinterleavingCode << " "
                                         << settings.covermodeCode << " " << toPipe << " "
                                         << kernelCopies << mapped;
      }
    }
  }
}

}  // namespace
}  // namespace velfilter::testing
