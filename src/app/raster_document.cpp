/*
 * Turns raster pages into a PostScript document written to a ByteSink. The constructor queues the
 * prolog, and startPage opens a page and its image. writeLine deflates each pixel line, endPage
 * pads the missing lines with white and closes the image, and finish writes the trailer. Deflated
 * bytes pass through encode into four-byte ASCII85 groups, and flushGroup gathers their characters
 * into output lines. One zlib stream is initialised once and reset for each page. status_ keeps
 * the first error, and every later call returns it without doing more.
 */
#include "app/raster_document.h"

#include <string_view>
#include <vector>

namespace velfilter::app {

namespace {

// The ImageMatrix [w 0 0 -h 0 h] puts the first line written at the top of the unit square, which
// startPage scales to the page size in points.
constexpr std::string_view kHeader =
    "%!PS-Adobe-3.0\n"
    "%%Creator: velfilter-app\n"
    "%%LanguageLevel: 2\n"
    "%%Pages: (atend)\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/VFrasterdict 8 dict def VFrasterdict begin\n"
    "% width height bits decode colorspace VFraster -: the image that follows,\n"
    "% read to its end whatever the image took.\n"
    "/VFraster {\n"
    "  setcolorspace /VFdecode exch def /VFbits exch def /VFheight exch def /VFwidth exch def\n"
    "  /VFsource currentfile /ASCII85Decode filter def\n"
    "  << /ImageType 1 /Width VFwidth /Height VFheight /BitsPerComponent VFbits /Decode VFdecode\n"
    "     /ImageMatrix [VFwidth 0 0 VFheight neg 0 VFheight]\n"
    "     /DataSource VFsource /FlateDecode filter >> image\n"
    "  VFsource flushfile\n"
    "} bind def\n"
    "end\n"
    "%%EndProlog\n"
    "%%BeginSetup\n"
    "%%EndSetup\n";

// ASCII85 characters per line, after the blank that opens it.
constexpr std::size_t kLineLength = 76;
// Raster pages run to 100 MB of pixels: the fastest compression.
constexpr int kCompression = Z_BEST_SPEED;

}  // namespace

bool isPrintableRaster(const RasterPage& page) {
  return page.width > 0 && page.height > 0 && (page.bitsPerColor == 1 || page.bitsPerColor == 8) &&
         (page.colors == 1 || page.colors == 3) && page.pageWidth > 0 && page.pageLength > 0;
}

RasterDocument::RasterDocument(ByteSink* out) : out_(out) { out_.queue(kHeader); }

RasterDocument::~RasterDocument() {
  if (zlibReady_) deflateEnd(&zlib_);
}

Status RasterDocument::startPage(const RasterPage& page) {
  if (!status_.isOk()) return status_;
  if (inPage_) endPage();
  page_ = page;
  inPage_ = true;
  linesWritten_ = 0;
  ++pages_;
  // deflateInit runs only for the first page; later pages reset the stream so that each page's
  // image ends in its own complete Flate stream.
  if (zlibReady_) {
    deflateReset(&zlib_);
  } else if (deflateInit(&zlib_, kCompression) == Z_OK) {
    zlibReady_ = true;
  } else {
    return status_ = Status::error("cannot compress the raster", "out of memory");
  }
  const std::string n = std::to_string(pages_);
  const std::string width = std::to_string(page.pageWidth);
  const std::string length = std::to_string(page.pageLength);
  std::string decode;
  // Each colour gets one decode pair: a zero-is-white RGB page gets [1 0 1 0 1 0 ], mapping sample
  // 0 to full intensity, that is white.
  for (unsigned c = 0; c < page.colors; ++c) decode += page.zeroIsWhite ? "1 0 " : "0 1 ";
  out_.queue("%%Page: " + n + " " + n + "\n%%PageBoundingBox: 0 0 " + width + " " + length +
             "\n%%BeginPageSetup\n%%EndPageSetup\nsave VFrasterdict begin\n" + width + " " + length + " scale\n" +
             std::to_string(page.width) + " " + std::to_string(page.height) + " " +
             std::to_string(page.bitsPerColor) + " [" + decode + "] " +
             (page.colors == 3 ? "/DeviceRGB" : "/DeviceGray") + " VFraster\n");
  return status_;
}

Status RasterDocument::writeLine(const unsigned char* line, std::size_t bytes) {
  // Lines past the page's height are dropped, keeping the image at the height announced in
  // VFraster's operands.
  if (!status_.isOk() || !inPage_ || linesWritten_ >= page_.height) return status_;
  ++linesWritten_;
  zlib_.next_in = const_cast<unsigned char*>(line);
  zlib_.avail_in = static_cast<uInt>(bytes);
  return deflateInto(Z_NO_FLUSH);
}

Status RasterDocument::endPage() {
  if (!status_.isOk() || !inPage_) return status_;
  // Lines the raster did not give are white.
  const std::size_t bytesPerLine = (static_cast<std::size_t>(page_.width) * page_.colors * page_.bitsPerColor + 7) / 8;
  const std::vector<unsigned char> white(bytesPerLine, page_.zeroIsWhite ? 0x00 : 0xff);
  while (linesWritten_ < page_.height && status_.isOk()) writeLine(white.data(), white.size());
  zlib_.next_in = nullptr;
  zlib_.avail_in = 0;
  if (!deflateInto(Z_FINISH).isOk()) return status_;
  // The last partial group is written before the ~> end marker, and "end restore" balances the
  // "save VFrasterdict begin" queued by startPage.
  flushGroup(true);
  line_ += "~>";
  out_.queue(" " + line_ + "\nend restore showpage\n%%PageTrailer\n");
  line_.clear();
  inPage_ = false;
  return status_;
}

Status RasterDocument::finish() {
  if (inPage_) endPage();
  out_.queue("%%Trailer\n%%Pages: " + std::to_string(pages_) + "\n%%EOF\n");
  out_.flush();
  // An output error shows only after flush, so it is adopted unless an earlier error is already
  // kept.
  if (status_.isOk() && !out_.status().isOk()) status_ = out_.status();
  return status_;
}

Status RasterDocument::deflateInto(int flush) {
  unsigned char block[16 * 1024];
  int result = Z_OK;
  do {
    zlib_.next_out = block;
    zlib_.avail_out = sizeof block;
    result = deflate(&zlib_, flush);
    if (result == Z_STREAM_ERROR) return status_ = Status::error("cannot compress the raster", "zlib failed");
    encode(block, sizeof block - zlib_.avail_out);
  } while (zlib_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  if (!out_.status().isOk()) status_ = out_.status();
  return status_;
}

// ASCII85: four bytes to five characters from '!', a group of zeros to 'z';
// the last group of n bytes to n + 1 characters.
void RasterDocument::flushGroup(bool last) {
  if (groupSize_ == 0) return;
  const std::size_t size = groupSize_;
  for (std::size_t i = size; i < 4; ++i) group_[i] = 0;
  std::uint32_t value = (std::uint32_t{group_[0]} << 24) | (std::uint32_t{group_[1]} << 16) |
                        (std::uint32_t{group_[2]} << 8) | std::uint32_t{group_[3]};
  groupSize_ = 0;
  // 'z' is used only for a full group of zeros that is not the last; a last group is written as
  // digits and trimmed, e.g. two bytes are padded with two zeros and keep the first three of the
  // five digits.
  if (value == 0 && size == 4 && !last) {
    line_ += 'z';
  } else {
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    line_.append(digits, size + 1);
  }
  // A group adds up to five characters, so a flushed line holds from 76 to 80 characters.
  if (line_.size() >= kLineLength) {
    out_.queue(" " + line_ + "\n");
    line_.clear();
  }
}

void RasterDocument::encode(const unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    group_[groupSize_++] = data[i];
    if (groupSize_ == 4) flushGroup(false);
  }
}

}  // namespace velfilter::app
