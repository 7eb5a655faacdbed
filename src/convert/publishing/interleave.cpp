#include "convert/publishing/interleave.h"

#include "convert/publishing/interleave_procs.h"
#include "convert/wrapped_media.h"
#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// A blank interleaf: "%@" stands for interleafMediaStr. Each form runs in a
// sheet save of its own and puts the job's page device back; in the wrapped
// style it switches setpagedevice on for that, and the restore turns it off
// again. The plain form calls the device's showpage: a job's own showpage
// may print nothing or restore a save of the job's.
constexpr StyleTexts kBlankInterleaf = {
    "VelfilterInterleaf/sheetopen get exec\nfinalpage\n%@\nshowpage\n"
    "userdict/showpage/nupshowpage load put\nstartnup\n"
    "{setpagedevice}VelfilterInterleaf/sheetclose get exec\n",
    "VelfilterInterleaf/sheetopen get exec\n%@ESPshowpage\n"
    "{" VELFILTER_PAGE_DEVICE_ON "setpagedevice}VelfilterInterleaf/sheetclose get exec\n",
    "VelfilterInterleaf/sheetopen get exec\n%@systemdict/showpage get exec\n"
    "{setpagedevice}VelfilterInterleaf/sheetclose get exec\n",
};

// Ends every printed copy; a copy that may not run is read past up to here.
#define VELFILTER_COPY_END "%velfilter: the copy ends here"

// Between a page and its printed copy: the page's save closes, and when the
// copy may not run, a blank interleaf ("%@") takes its place and the copy
// is skipped.
constexpr std::string_view kPageRestore = "VelfilterInterleaf/pageclose get exec\n";
constexpr std::string_view kBlankInsteadOfCopy =
    "VelfilterInterleaf/copy get not{\n%@}if\n"
    "VelfilterInterleaf/copy get not{currentfile 0(" VELFILTER_COPY_END
    ")/SubFileDecode filter flushfile}if\n";

// A printed interleaf is the page's own text between these two. In the
// wrapped style the copy's own showpage calls stay silent, as the wrapper
// has them, also on the last sheet, whose text gives showpage back at its
// end (before the copy runs): the sheet's ESPshowpage prints it.
constexpr StyleTexts kPrintedInterleafOpen = {
    "VelfilterInterleaf/sheetopen get exec\nfinalpage\n%@\n"
    "userdict/showpage/nupshowpage load put\nstartnup\nVelfilterInterleaf/copystart get exec\n",
    "VelfilterInterleaf/sheetopen get exec\n%@\n"
    "userdict/CUPSsetpagedevice known{userdict/showpage{}put}if\n"
    "VelfilterInterleaf/copystart get exec\n",
    "VelfilterInterleaf/sheetopen get exec\n%@\nVelfilterInterleaf/copystart get exec\n",
};
constexpr StyleTexts kPrintedInterleafClose = {
    "\n{setpagedevice}VelfilterInterleaf/sheetclose get exec\n" VELFILTER_COPY_END "\n",
    "\n{" VELFILTER_PAGE_DEVICE_ON "setpagedevice}VelfilterInterleaf/sheetclose get exec\n"
    VELFILTER_COPY_END "\n",
    "\n{setpagedevice}VelfilterInterleaf/sheetclose get exec\n" VELFILTER_COPY_END "\n",
};
#undef VELFILTER_COPY_END

// Before every page that gets a printed copy.
constexpr std::string_view kPageSave = "VelfilterInterleaf/pageopen get exec\n";

constexpr std::int32_t kPrintedCode = 2;

}  // namespace

Interleave::Interleave(const PublishingJob& job, std::string_view startText)
    : job_(job),
      // The style and the interleaf medium stay as they are for the whole pass.
      blankText_(fillTemplate(kBlankInterleaf.pick(job.layout.style()), job.setup.interleafMediaStr)),
      printedOpen_(std::string(kPageRestore) + fillTemplate(kBlankInsteadOfCopy, blankText_) +
                   fillTemplate(kPrintedInterleafOpen.pick(job.layout.style()),
                                job.setup.interleafMediaStr)),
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

bool Interleave::on() const {
  return !done_ && job_.settings.transparencyinterleavingCode != 0;
}

void Interleave::placeInChunk(const ChunkComments& comments, std::uint64_t chunkOffset,
                              ChunkEdits& edits) {
  if (!on()) return;
  if (!started_) begin(0, chunkOffset, edits);
  place(comments, chunkOffset, 0, edits);
}

void Interleave::beginAt(std::size_t pos, PageNumber page, const ChunkComments& comments,
                         std::uint64_t chunkOffset, ChunkEdits& edits) {
  if (!on()) return;
  pageCounter_ = page;
  targetNextPage();
  begin(pos, chunkOffset, edits);
  place(comments, chunkOffset, pos, edits);
}

void Interleave::begin(std::size_t pos, std::uint64_t chunkOffset, ChunkEdits& edits) {
  started_ = true;
  if (job_.settings.transparencyinterleavingCode != kPrintedCode) return;
  // The first copied page, and its save, begin here: at the start of a line.
  pageStart_ = chunkOffset + pos;
  edits.add(pos, EditKind::kInterleaf, std::string(kInterleafProcs).append(kPageSave));
}

void Interleave::place(const ChunkComments& comments, std::uint64_t chunkOffset, std::size_t from,
                       ChunkEdits& edits) {
  if (job_.settings.transparencyinterleavingCode == kPrintedCode) {
    placePrinted(comments, chunkOffset, from, edits);
  } else {
    placeBlank(comments, from, edits);
  }
}

void Interleave::placeBlank(const ChunkComments& comments, std::size_t from, ChunkEdits& edits) {
  // The first interleaf brings the procedures every interleaf calls.
  auto text = [this]() {
    if (procsPlaced_) return blankText_;
    procsPlaced_ = true;
    return std::string(kInterleafProcs) + blankText_;
  };
  for (std::optional<std::size_t> pos = comments.find(nextPage_, from); pos && !done_;
       pos = comments.find(nextPage_, from)) {
    edits.add(*pos, EditKind::kInterleaf, text());
    advance();
  }
}

void Interleave::placePrinted(const ChunkComments& comments, std::uint64_t chunkOffset,
                              std::size_t from, ChunkEdits& edits) {
  const std::string_view close = kPrintedInterleafClose.pick(job_.layout.style());
  // The copy of a page ends where the next page's comment begins; what
  // follows in the chunk belongs to that next page.
  for (std::optional<std::size_t> pos = comments.find(nextPage_, from); pos && !done_;
       pos = comments.find(nextPage_, from)) {
    const std::uint64_t pageEnd = chunkOffset + *pos;
    std::string opening(printedOpen_);
    opening.append(startText_);
    startText_.clear();
    edits.add(*pos, EditKind::kInterleaf, std::move(opening));
    edits.addCopy(*pos, EditKind::kInterleaf, ByteRange{pageStart_, pageEnd - pageStart_});
    from = *pos;
    advance();
    std::string closing(close);
    // After the trailer's interleaf no page is copied, so none is saved.
    if (!done_) closing.append(kPageSave);
    edits.add(*pos, EditKind::kInterleaf, std::move(closing));
    pageStart_ = pageEnd;
  }
}

void Interleave::targetNextPage() {
  if (pageCounter_ >= lastSheetStart_) {
    nextPage_ = trailerMarker();
  } else {
    nextPage_ = pageMarker(pageCounter_ + step_);
  }
}

void Interleave::advance() {
  if (isTrailer(nextPage_)) {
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
