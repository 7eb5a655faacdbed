#include "convert/publishing/marker_search.h"

#include <gtest/gtest.h>

#include <set>

namespace velfilter::publishing {
namespace {

TEST(MatchPage, ComparesTheOrdinal) {
  struct Case {
    std::string_view probe;
    PageNumber n;
    bool match;
  } cases[] = {
      {"1 1\n%%Begin", 1, true},
      {"iv 4\n%%Begi", 4, true},
      {"iv 4\n%%Begi", 5, false},
      {"ii 2 3\nxyzw", 2, true},    // the ordinal ends at a blank
      {"3\n%%BeginPa", 3, false},   // a label alone: no ordinal
      {"  7 7\n", 7, true},         // leading blanks are skipped
      {"1 \n\n", 1, false},         // nothing after the label but delimiters
      {"x y\n", 0, true},           // an ordinal that is no number reads as 0
      {"", 0, false},
      {"12345678901 1", 1, false},  // only 11 bytes are read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchPage(c.probe, c.n), c.match) << c.probe << " / " << c.n;
  }
}

// A stream in which "@" marks each place where a page or trailer comment
// counts; the marks are not part of the stream.
struct Marked {
  std::string stream;
  std::set<std::size_t> marks;
};

Marked unmark(std::string_view text) {
  Marked m;
  for (char c : text) {
    if (c == '@') {
      m.marks.insert(m.stream.size());
    } else {
      m.stream.push_back(c);
    }
  }
  return m;
}

// Scans stream cut into chunks at the given offsets; returns where the
// comments were found in the stream (a comment that begins a chunk is also
// reported for the chunk before, at its end: the same place).
std::set<std::size_t> scanCut(const std::string& stream, const std::vector<std::size_t>& cuts,
                              bool startsLine = true) {
  std::vector<std::string_view> chunks;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    chunks.push_back(std::string_view(stream).substr(from, cut - from));
    from = cut;
  }
  chunks.push_back(std::string_view(stream).substr(from));
  StructureScanner scanner(startsLine);
  ChunkComments comments;
  std::set<std::size_t> found;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    scanner.scan(chunks[i], i + 1 < chunks.size() ? chunks[i + 1] : std::string_view(), comments);
    for (const StructureComment& c : comments.list()) {
      found.insert(offset + c.pos);
      EXPECT_EQ(c.text().substr(0, 3), stream.substr(offset + c.pos, 3));
    }
    offset += chunks[i].size();
  }
  return found;
}

TEST(StructureScanner, CommentsThatCountWhereverTheChunksEnd) {
  const char* cases[] = {
      // Line ends of every kind.
      "@%%Page: 1 1\nx\n@%%Page: 2 2\n@%%Trailer\n%%EOF\n",
      "@%%Page: 1 1\r\nx\r\n@%%Page: 2 2\r\n@%%Trailer\r\n",
      "@%%Page: 1 1\rx\r@%%Page: 2 2\r@%%Trailer\r",
      // Only whole comment lines, in DSC's letter case.
      "x %%Page: 2 2\n(%%Page: 3 3) show\n  %%Trailer\n@%%Page: 4 4\n",
      "%%page: 2 2\n%%PAGE: 2 2\n%%trailer\n%%Page:2 2\n%Page: 2 2\n@%%Page: 3 3\n",
      // Embedded documents, nested; an end without a beginning changes nothing.
      "%%BeginDocument: a.eps\n%%Page: 1 1\n%%BeginDocument: b.eps\n%%Trailer\n%%EndDocument\n"
      "%%Page: 2 2\n%%EndDocument\n@%%Page: 3 3\n@%%Trailer\n",
      "%%EndDocument\n@%%Page: 2 2\n%%BeginDocument\n%%Trailer\n",
      // Data the comment counts in bytes, the default; the count begins
      // after the comment's line end, CR LF included.
      "%%BeginData: 13 Binary Bytes\n%%Page: 9 9\nx\n%%EndData\n@%%Page: 2 2\n",
      "%%BeginData: 12 Binary\r\n%%Page: 9 9\n%%EndData\r\n@%%Page: 2 2\n",
      "%%BeginData: 0\n@%%Page: 2 2\n",
      // ... or in lines, a CR LF ending one line.
      "%%BeginData: 2 Hex Lines\n%%Page: 8 8\n%%Trailer\n%%EndData\n@%%Page: 2 2\n",
      "%%BeginData: 2 ASCII Lines\r\n%%Page: 8 8\r\n%%Trailer\r\n@%%Page: 2 2\r\n",
      "%%BeginData: 2 ASCII Lines\r%%Page: 8 8\r\r@%%Page: 2 2\r",
      "%%BeginBinary: 14\n\n%%Page: 2 2\n\n%%EndBinary\n@%%Page: 3 3\n",
      // Without a count the data runs to its end comment.
      "%%BeginData:\n%%Page: 2 2\n%%EndData\n@%%Page: 3 3\n",
      "%%BeginBinary: x\n%%Page: 2 2\n%%EndData\n%%Page: 2 2\n%%EndBinary\n@%%Page: 3 3\n",
      // Data inside a document: its bytes end nothing.
      "%%BeginDocument: x\n%%BeginBinary: 15\n%%EndDocument\n\n%%EndBinary\n%%Page: 1 1\n"
      "%%EndDocument\n@%%Page: 2 2\n",
      // A count beyond every job takes the rest.
      "%%BeginBinary: 99999999999999999999999\n%%Page: 2 2\n%%Trailer\n",
  };
  for (const char* text : cases) {
    const Marked m = unmark(text);
    EXPECT_EQ(scanCut(m.stream, {}), m.marks) << text;
    // Cut anywhere: comments, data comments and CR LF across the cut.
    for (std::size_t cut = 1; cut < m.stream.size(); ++cut) {
      EXPECT_EQ(scanCut(m.stream, {cut}), m.marks) << text << " cut at " << cut;
    }
    // Many chunks, longer than any line.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 40; cut < m.stream.size(); cut += 40) cuts.push_back(cut);
    EXPECT_EQ(scanCut(m.stream, cuts), m.marks) << text << " in chunks of 40";
  }
}

TEST(StructureScanner, StreamThatBeginsInsideALine) {
  const Marked m = unmark("%%Page: 1 1\n@%%Page: 2 2\n");
  EXPECT_EQ(scanCut(m.stream, {}, false), m.marks);
  EXPECT_EQ(scanCut(m.stream, {}, true), (std::set<std::size_t>{0, 12}));
}

TEST(StructureScanner, CommentAtTheNextChunkCountsForBoth) {
  StructureScanner scanner;
  ChunkComments comments;
  scanner.scan("x\n", "%%Page: 2 2\n", comments);
  ASSERT_EQ(comments.list().size(), 1u);
  EXPECT_EQ(comments.list()[0].pos, 2u);
  EXPECT_EQ(comments.list()[0].text(), "%%Page: 2 2\n");
  scanner.scan("%%Page: 2 2\n", "", comments);
  ASSERT_EQ(comments.list().size(), 1u);
  EXPECT_EQ(comments.list()[0].pos, 0u);
  // Not at a line start: in neither.
  StructureScanner inLine;
  inLine.scan("x", "%%Page: 2 2\n", comments);
  EXPECT_TRUE(comments.list().empty());
  inLine.scan("%%Page: 2 2\n", "", comments);
  EXPECT_TRUE(comments.list().empty());
  // Nor in a document that is still open.
  StructureScanner inDocument;
  inDocument.scan("%%BeginDocument: a\n", "%%Trailer\n", comments);
  EXPECT_TRUE(comments.list().empty());
  EXPECT_EQ(inDocument.documentDepth(), 1u);
}

// Comments of one chunk (with its look-ahead) searched for a target.
std::optional<std::size_t> findIn(std::string_view chunk, const PageMarker& target,
                                  std::string_view next = "", std::size_t from = 0) {
  StructureScanner scanner;
  ChunkComments comments;
  scanner.scan(chunk, next, comments);
  return comments.find(target, from);
}

TEST(ChunkComments, FindsTheMarkerTextFirstThenTheOrdinal) {
  struct Case {
    std::string_view chunk;
    PageMarker target;
    std::optional<std::size_t> pos;
  } cases[] = {
      {"abc\n%%Page: 2 2\nxxxxxxxxxxxx", pageMarker(2), 4},
      {"%%Page: 1 1\n%%Page: 2 2\n", pageMarker(2), 12},
      // Labels that differ from ordinals: found by the ordinal.
      {"%%Page: iii 3\nxxxxxxxxxxxx\n%%Page: iv 4\nxxxxxxxxxx", pageMarker(4), 27},
      // The marker text wins over an earlier comment of the same ordinal.
      {"%%Page: 4 4\nxxxxxx\n%%Page: 8 8\n", pageMarker(8, 4), 19},
      {"%%Page: 4 4\nxxxxxxxxxxxxxxx", pageMarker(8, 4), 0},
      // A comment with fewer than 11 bytes after it has no ordinal.
      {"%%Page: iv 4\n", pageMarker(4), std::nullopt},
      {"%%Page: 2 2\n", pageMarker(3), std::nullopt},
      {"showpage\n%%Trailer\n", trailerMarker(), 9},
      // The trailer is never matched by an ordinal.
      {"%%Page: 1 1\nxxxxxxxxxxxxx", trailerMarker(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findIn(c.chunk, c.target), c.pos) << c.chunk << " / " << c.target.text;
  }
  // A comment cut by the chunk's end is read on in the next chunk, its
  // ordinal too.
  EXPECT_EQ(findIn("xxxxxxxxxx\n%%Pa", pageMarker(2), "ge: 2 2\nmore"), 11u);
  EXPECT_EQ(findIn("abc\n%%Page: iv 4", pageMarker(9, 4), "\nxxxxxx"), 4u);
  EXPECT_EQ(findIn("xxxxxxxxxx\n%%Pa", pageMarker(2)), std::nullopt);
  // Searching on from a place.
  EXPECT_EQ(findIn("%%Page: 2 2\nx\n%%Page: 2 2\n", pageMarker(2), "", 1), 14u);
}

}  // namespace
}  // namespace velfilter::publishing
