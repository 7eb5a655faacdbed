#include "convert/publishing/interleave.h"

#include "convert/wrapped_media.h"
#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// "%@" stands for interleafMediaStr. Every form restores the job's own medium and
// closes its save, so later pages print as before; in the wrapped style it
// switches setpagedevice on for that, and the restore turns it off again.
constexpr StyleTexts kBlankInterleaf = {
    "save\ncurrentpagedevice\nfinalpage\n%@\nshowpage\nuserdict/showpage/nupshowpage load put\n"
    "startnup\nsetpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@ESPshowpage\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@showpage\nsetpagedevice\nrestore\n",
};

// A printed interleaf is the page's own text between these two. In the
// wrapped style the copy's own showpage calls stay silent, as the wrapper
// has them, also on the last sheet, whose text gives showpage back at its
// end (before the copy runs): the sheet's ESPshowpage prints it.
constexpr StyleTexts kPrintedInterleafOpen = {
    "save\ncurrentpagedevice\nfinalpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "save\ncurrentpagedevice\n%@\nuserdict/CUPSsetpagedevice known{userdict/showpage{}put}if\n",
    "save\ncurrentpagedevice\n%@\n",
};
constexpr StyleTexts kPrintedInterleafClose = {
    "\nsetpagedevice\nrestore\n",
    "\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\n",
    "\nsetpagedevice\nrestore\n",
};

// Around every page that gets a printed copy, and around the copy. Operands
// the page left above the depth it began with are dropped before the
// restore, which refuses composite objects made since the save; the copy's
// would also stand in the way of the setpagedevice that closes the interleaf.
// The dictionary holding the save is made before the first save, so no
// restore takes it away.
constexpr std::string_view kPageSave =
    "userdict/VFpage known not{userdict/VFpage 2 dict put}if\n"
    "count userdict/VFpage get exch/depth exch put userdict/VFpage get/save save put\n";
constexpr std::string_view kPageRestore =
    "count userdict/VFpage get/depth get sub dup 0 gt{{pop}repeat}{pop}ifelse\n"
    "userdict/VFpage get/save get restore\n";

constexpr std::int32_t kPrintedCode = 2;

}  // namespace

Interleave::Interleave(const PublishingJob& job, std::string_view startText)
    : job_(job),
      // The style and the interleaf medium stay as they are for the whole pass.
      blankText_(fillTemplate(kBlankInterleaf.pick(job.layout.style()), job.setup.interleafMediaStr)),
      printedOpen_(
          fillTemplate(kPrintedInterleafOpen.pick(job.layout.style()), job.setup.interleafMediaStr)),
      startText_(startText) {
  const PageNumber n = job.layout.originalPageCount;
  step_ = job.layout.pageStep();
  lastSheetStart_ = step_ * (job.layout.sheetCount() - 1) + 1;
  // A job of one sheet has its one interleaf before the trailer. Only the
  // printer composes sheets from the pages counted; the spooler's n-up
  // wrapper counts sheets itself.
  if (n == 1 || (job.layout.printerNup() && n <= job.layout.nup)) {
    nextPage_ = trailerMarker();
  } else {
    nextPage_ = pageMarker(1 + step_);
  }
}

void Interleave::placeInChunk(std::string_view chunk, std::uint64_t chunkOffset,
                              std::string_view nextChunk, ChunkEdits& edits) {
  if (done_ || job_.settings.transparencyinterleavingCode == 0) return;
  if (job_.settings.transparencyinterleavingCode == kPrintedCode) {
    placePrinted(chunk, chunkOffset, nextChunk, edits);
  } else {
    placeBlank(chunk, nextChunk, edits);
  }
}

void Interleave::placeBlank(std::string_view chunk, std::string_view nextChunk,
                            ChunkEdits& edits) {
  const std::string& text = blankText_;
  // Every page comment that lies whole in the chunk...
  for (std::size_t pos = findMarker(chunk, nextPage_); pos != std::string_view::npos && !done_;
       pos = findMarker(chunk, nextPage_)) {
    edits.add(pos, EditKind::kInterleaf, text);
    advance();
  }
  // ...and one cut by the chunk's end, or beginning right at it.
  if (done_ || nextChunk.empty()) return;
  boundary_.reset(chunk, nextChunk);
  if (std::optional<std::size_t> pos = boundary_.find(nextPage_)) {
    edits.add(*pos, EditKind::kInterleaf, text);
    advance();
  }
}

void Interleave::placePrinted(std::string_view chunk, std::uint64_t chunkOffset,
                              std::string_view nextChunk, ChunkEdits& edits) {
  if (!pageStart_) {
    // The first page's copy, and its save, begin where this branch does.
    pageStart_ = chunkOffset;
    edits.add(0, EditKind::kInterleaf, std::string(kPageSave));
  }
  const std::string_view close = kPrintedInterleafClose.pick(job_.layout.style());
  // The copy of a page ends where the next page's comment begins; what
  // follows in the chunk belongs to that next page.
  std::size_t cut = 0;
  auto findInRest = [&]() -> std::optional<std::size_t> {
    std::string_view rest = chunk.substr(cut);
    std::size_t pos = findMarker(rest, nextPage_);
    if (pos != std::string_view::npos) return cut + pos;
    if (nextChunk.empty()) return std::nullopt;
    boundary_.reset(rest, nextChunk);
    std::optional<std::size_t> cutByEnd = boundary_.find(nextPage_);
    if (!cutByEnd) return std::nullopt;
    return cut + *cutByEnd;
  };
  for (std::optional<std::size_t> pos = findInRest(); pos && !done_; pos = findInRest()) {
    const std::uint64_t pageEnd = chunkOffset + *pos;
    std::string opening(kPageRestore);
    opening.append(printedOpen_).append(kPageSave).append(startText_);
    startText_.clear();
    edits.add(*pos, EditKind::kInterleaf, std::move(opening));
    edits.addCopy(*pos, EditKind::kInterleaf, ByteRange{*pageStart_, pageEnd - *pageStart_});
    cut = *pos;
    advance();
    std::string closing(kPageRestore);
    closing.append(close);
    // After the trailer's interleaf no page is copied, so none is saved.
    if (!done_) closing.append(kPageSave);
    edits.add(*pos, EditKind::kInterleaf, std::move(closing));
    pageStart_ = pageEnd;
  }
}

void Interleave::advance() {
  if (nextPage_.text == kTrailerMarker) {
    done_ = true;
    return;
  }
  pageCounter_ += step_;
  if (pageCounter_ == lastSheetStart_) {
    nextPage_ = trailerMarker();
  } else {
    nextPage_ = pageMarker(pageCounter_ + step_);
  }
}

}  // namespace velfilter::publishing
