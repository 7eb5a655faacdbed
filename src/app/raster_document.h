// Raster pages as a PostScript document: what the app prints for PWG and
// Apple raster, JPEG and PNG documents, which PAPPL hands over one pixel
// line at a time through the driver's raster callbacks.
//
// The document follows the structuring conventions (a prolog, an empty
// setup section for the job control, one %%Page per raster page), so that
// covers, inserts, interleaves and the watermark work on it as on any job.
// Each page is one image filling the page: its pixels deflated (zlib, the
// PostScript FlateDecode filter) and written in ASCII85, every line opened
// by a blank so that no line of image data can read as a comment. Memory
// does not grow with the page: each line is compressed as it arrives.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "support/io.h"
#include "support/output_buffer.h"
#include "support/status.h"

namespace velfilter::app {

/// One page's raster, as a raster page header describes it.
struct RasterPage {
  unsigned width = 0;         // pixels per line
  unsigned height = 0;        // lines
  unsigned bitsPerColor = 8;  // 1 or 8
  unsigned colors = 1;        // 1 (gray) or 3 (RGB)
  bool zeroIsWhite = false;   // black-ink rasters: 0 is no ink
  unsigned pageWidth = 0;     // points
  unsigned pageLength = 0;    // points
};

/// True when the document can print such a page.
bool isPrintableRaster(const RasterPage& page);

class RasterDocument {
 public:
  /// Writes the document to out. REQUIRES: out outlives the document.
  explicit RasterDocument(ByteSink* out);
  ~RasterDocument();
  RasterDocument(const RasterDocument&) = delete;
  RasterDocument& operator=(const RasterDocument&) = delete;

  /// Starts a page; REQUIRES isPrintableRaster(page).
  Status startPage(const RasterPage& page);
  /// Adds the page's next line of pixels (bytes per line as the page says).
  Status writeLine(const unsigned char* line, std::size_t bytes);
  /// Ends the page: lines it did not get are white.
  Status endPage();
  /// Ends the document. Returns the first error of any call.
  Status finish();

 private:
  Status deflateInto(int flush);
  void encode(const unsigned char* data, std::size_t n);
  void flushGroup(bool last);

  OutputBuffer out_;
  z_stream zlib_{};
  bool zlibReady_ = false;
  bool inPage_ = false;
  RasterPage page_;
  unsigned linesWritten_ = 0;
  int pages_ = 0;
  std::string line_;           // the ASCII85 line being filled
  unsigned char group_[4] = {};
  std::size_t groupSize_ = 0;
  Status status_;
};

}  // namespace velfilter::app
