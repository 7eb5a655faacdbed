/*
 * Renders plain text bytes as a PostScript document. writeTextDocument queues the header comments
 * and a prolog that defines a Latin-1 Courier and a show procedure L, then feeds each byte to
 * TextPages. TextPages builds one line at a time, wraps it at the column limit, queues one "x y
 * (text) L" per non-empty line, and ends pages on form feeds or a full page. finish must run last,
 * because it writes the page count the header defers.
 */
#include "app/text_document.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/escaping.h"
#include "support/output_buffer.h"

namespace velfilter::app {

namespace {

constexpr int kFontSize = 10;
constexpr int kLineHeight = 12;
constexpr int kMargin = 36;
constexpr int kTabWidth = 8;
// Courier is 0.6 em wide.
constexpr int kCharWidthTenths = 6 * kFontSize;

constexpr std::string_view kProlog =
    "%%BeginProlog\n"
    "/VFtextdict 4 dict def VFtextdict begin\n"
    "/Courier findfont dup length dict begin\n"
    "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding ISOLatin1Encoding def currentdict end\n"
    "/VF-Courier exch definefont pop\n"
    "/L { 3 1 roll moveto show } bind def\n"
    "end\n"
    "%%EndProlog\n";

class TextPages {
 public:
  // For a 612 x 792 page: columns = (612-72)*10/60 = 90, rows = (792-72)/12 = 60, and the first
  // baseline is at y = 792-36-10 = 746. max keeps both limits at least 1 on very small pages.
  TextPages(OutputBuffer* out, int width, int length)
      : out_(out),
        columns_(std::max(1, (width - 2 * kMargin) * 10 / kCharWidthTenths)),
        rows_(std::max(1, (length - 2 * kMargin) / kLineHeight)),
        top_(length - kMargin - kFontSize) {}

  void add(char c) {
    if (c == '\n') return endLine();
    if (c == '\r') return;
    if (c == '\f') return endPage();
    // Always writes at least one space, then pads to the next multiple of kTabWidth: from column 3
    // it writes five spaces, to column 8. It stops early at the right edge.
    if (c == '\t') {
      do put(' ');
      while (column_ % kTabWidth != 0 && column_ < columns_);
      return;
    }
    put(c);
  }

  void finish() {
    if (!line_.empty() || row_ > 0) endPage();
    // Input with no text still yields one empty page, so the trailer never reports 0 pages.
    if (pages_ == 0) {
      startPage();
      endPage();
    }
    out_->queue("%%Trailer\n%%Pages: " + std::to_string(pages_) + "\n%%EOF\n");
  }

 private:
  void put(char c) {
    // Wraps before the character that would go past the limit, so a full line holds exactly
    // columns_ characters.
    if (column_ == columns_) endLine();
    line_ += c;
    ++column_;
  }

  void startPage() {
    // Repeat calls do nothing. endPage also calls this, so a form feed on a page with nothing on
    // it still emits a blank page.
    if (inPage_) return;
    inPage_ = true;
    ++pages_;
    const std::string n = std::to_string(pages_);
    out_->queue("%%Page: " + n + " " + n + "\nsave VFtextdict begin /VF-Courier " +
                std::to_string(kFontSize) + " selectfont\n");
  }

  void writeLine() {
    startPage();
    if (!line_.empty()) {
      out_->queue(std::to_string(kMargin) + " " + std::to_string(top_ - row_ * kLineHeight) + " (" +
                  postscriptStringBody(line_) + ") L\n");
    }
    line_.clear();
    column_ = 0;
    ++row_;
  }

  void endLine() {
    writeLine();
    if (row_ == rows_) endPage();
  }

  void endPage() {
    if (!line_.empty()) writeLine();
    startPage();
    out_->queue("end restore showpage\n");
    inPage_ = false;
    row_ = 0;
  }

  OutputBuffer* out_;
  const int columns_;
  const int rows_;
  const int top_;
  std::string line_;
  int column_ = 0;
  int row_ = 0;
  int pages_ = 0;
  bool inPage_ = false;
};

}  // namespace

Status writeTextDocument(ByteSource* text, int width, int length, ByteSink* out) {
  OutputBuffer output(out);
  output.queue("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " +
               std::to_string(length) + "\n%%Pages: (atend)\n%%DocumentNeededResources: font Courier\n"
               "%%EndComments\n");
  output.queue(kProlog);
  output.queue("%%BeginSetup\n%%EndSetup\n");
  TextPages pages(&output, width, length);
  char block[16 * 1024];
  long n;
  while ((n = text->read(block, sizeof block)) > 0) {
    for (long i = 0; i < n; ++i) pages.add(block[i]);
  }
  if (n < 0) return Status::fromErrno("cannot read the text", errno);
  pages.finish();
  output.flush();
  return output.status();
}

}  // namespace velfilter::app
