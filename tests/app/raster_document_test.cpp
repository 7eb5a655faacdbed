// Raster pages written as PostScript: Ghostscript draws each page's pixels
// back where they were, and no line of image data reads as a comment.
#include "app/raster_document.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "test_util.h"

namespace velfilter::app {
namespace {

using velfilter::testing::haveTool;
using velfilter::testing::readFile;
using velfilter::testing::StringSink;
using velfilter::testing::TempDir;
using velfilter::testing::writeFile;

// The colour of each quarter of a page rendered at 8 pixels per side, as
// "RRGGBB" hex per pixel read from Ghostscript's PPM output.
std::vector<std::string> quarters(const std::string& ppm) {
  // "P6", width, height and largest value, each after blanks or comment
  // lines, then one blank and 8x8 RGB pixels.
  std::size_t at = 0;
  for (int fields = 0; fields < 4 && at < ppm.size();) {
    if (ppm[at] == '#') {
      at = ppm.find('\n', at);
    } else if (std::isspace(static_cast<unsigned char>(ppm[at])) == 0) {
      while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])) == 0) ++at;
      ++fields;
      continue;
    }
    ++at;
  }
  ++at;
  std::vector<std::string> colours;
  for (const auto& [x, y] : {std::pair{1, 1}, std::pair{6, 1}, std::pair{1, 6}, std::pair{6, 6}}) {
    char hex[8];
    const std::size_t pixel = at + static_cast<std::size_t>((y * 8 + x) * 3);
    if (pixel + 3 > ppm.size()) return {};
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", static_cast<unsigned char>(ppm[pixel]),
                  static_cast<unsigned char>(ppm[pixel + 1]), static_cast<unsigned char>(ppm[pixel + 2]));
    colours.emplace_back(hex);
  }
  return colours;
}

TEST(RasterDocument, GhostscriptDrawsEachPageAsItsRasterSaid) {
  if (!haveTool("gs")) GTEST_SKIP() << "gs missing";
  StringSink sink;
  RasterDocument document(&sink);
  // Page 1: 8-bit gray, 64x64, left half black, top right white, bottom right
  // mid gray; its last 16 lines are never sent (they must come out white).
  RasterPage gray{64, 64, 8, 1, false, 72, 72};
  ASSERT_TRUE(document.startPage(gray).isOk());
  for (unsigned y = 0; y < 48; ++y) {
    std::vector<unsigned char> line(64, 0x00);
    for (unsigned x = 32; x < 64; ++x) line[x] = y < 32 ? 0xff : 0x80;
    ASSERT_TRUE(document.writeLine(line.data(), line.size()).isOk());
  }
  ASSERT_TRUE(document.endPage().isOk());
  // Page 2: 8-bit RGB, red above, blue below.
  RasterPage rgb{40, 40, 8, 3, false, 72, 72};
  ASSERT_TRUE(document.startPage(rgb).isOk());
  for (unsigned y = 0; y < 40; ++y) {
    std::vector<unsigned char> line;
    for (unsigned x = 0; x < 40; ++x) {
      line.insert(line.end(), y < 20 ? std::initializer_list<unsigned char>{0xff, 0, 0}
                                     : std::initializer_list<unsigned char>{0, 0, 0xff});
    }
    ASSERT_TRUE(document.writeLine(line.data(), line.size()).isOk());
  }
  // Page 3: black ink, one bit per pixel (1 is ink): the right half inked.
  RasterPage ink{16, 16, 1, 1, true, 72, 72};
  ASSERT_TRUE(document.startPage(ink).isOk());
  for (unsigned y = 0; y < 16; ++y) {
    const unsigned char line[2] = {0x00, 0xff};
    ASSERT_TRUE(document.writeLine(line, sizeof line).isOk());
  }
  ASSERT_TRUE(document.finish().isOk());

  TempDir dir;
  writeFile(dir.file("raster.ps"), sink.text);
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r8 -dDEVICEWIDTHPOINTS=72 "
                         "-dDEVICEHEIGHTPOINTS=72 -sOutputFile='" + dir.file("page%d.ppm") + "' '" +
                         dir.file("raster.ps") + "' > '" + dir.file("gs.txt") + "' 2>&1")
                            .c_str()),
            0)
      << readFile(dir.file("gs.txt"));
  // Quarters: top left, top right, bottom left, bottom right.
  EXPECT_EQ(quarters(readFile(dir.file("page1.ppm"))),
            (std::vector<std::string>{"000000", "ffffff", "ffffff", "ffffff"}));
  EXPECT_EQ(quarters(readFile(dir.file("page2.ppm"))),
            (std::vector<std::string>{"ff0000", "ff0000", "0000ff", "0000ff"}));
  EXPECT_EQ(quarters(readFile(dir.file("page3.ppm"))),
            (std::vector<std::string>{"ffffff", "000000", "ffffff", "000000"}));

  // The structure the converter reads: three pages, and every line inside
  // the image data opened by a blank.
  EXPECT_NE(sink.text.find("%%Page: 3 3\n"), std::string::npos);
  EXPECT_NE(sink.text.find("%%Trailer\n%%Pages: 3\n%%EOF\n"), std::string::npos);
  bool inData = false;
  for (std::size_t at = 0; at < sink.text.size();) {
    const std::size_t end = sink.text.find('\n', at);
    const std::string line = sink.text.substr(at, end - at);
    if (inData) {
      EXPECT_EQ(line.front(), ' ') << line;
    }
    if (line.ends_with(" VFraster")) inData = true;
    if (line.ends_with("~>")) inData = false;
    at = end + 1;
  }
}

TEST(RasterDocument, AFailedOutputIsReported) {
  StringSink sink;
  sink.failWrites = {0};
  RasterDocument document(&sink);
  RasterPage gray{8, 8, 8, 1, false, 72, 72};
  document.startPage(gray);
  EXPECT_FALSE(document.finish().isOk());
}

TEST(RasterDocument, PrintableRasters) {
  struct Case {
    RasterPage page;
    bool printable;
  } cases[] = {
      {{8, 8, 8, 1, false, 72, 72}, true},
      {{8, 8, 1, 1, true, 72, 72}, true},
      {{8, 8, 8, 3, false, 72, 72}, true},
      {{0, 8, 8, 1, false, 72, 72}, false},
      {{8, 8, 16, 3, false, 72, 72}, false},
      {{8, 8, 8, 4, false, 72, 72}, false},
      {{8, 8, 8, 1, false, 0, 72}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPrintableRaster(c.page), c.printable);
}

}  // namespace
}  // namespace velfilter::app
