#include "convert/publishing/interleave.h"

#include "convert/wrapped_media.h"
#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// The interleaves' own procedures, defined once, where the branch begins.
// They live in a dictionary in global VM (globaldict/VelfilterInterleaf),
// which no restore of the job's takes away; what must be local (save
// objects, the stacks' contents, the page device) sits in
// userdict/VelfilterPage and is trusted only while a serial number kept in
// both agrees: a restore to a save made before ours takes the local copy
// back, and the mismatch shows that our save is gone. Bound with systemdict
// on top, so a job's own definitions of operators do not get in.
//
// - pageopen (before each page that gets a printed copy): notes the operand
//   and dictionary stacks (S0, D0), then saves (P). Not while a page save
//   left open by an earlier page is still in force: pages stay as they are,
//   so that saves do not pile up.
// - pageclose (after the page): restores P when the page kept to its own
//   save level, first with what the page left on the operand stack, else
//   without it; /copy tells whether the copy may run. The copy is skipped
//   (a blank interleaf instead) when the page restored a save made before
//   it, left a save open, or left open a dictionary it made; in the last two
//   cases P stays open and the job goes on as the page left it.
// - sheetopen / sheetclose (around every interleaf sheet): note both stacks
//   and the page device, save (C), and make setpagedevice reach the device
//   for the interleaf's own selection; sheetclose puts both stacks back as
//   they were, selects the job's page device with the procedure it is given
//   and restores C.
// - copystart (before a page's copy): the stacks the page began with, and
//   setpagedevice without the media selection keys, so the copy stays on the
//   interleaf medium whatever paper the page selects.
constexpr std::string_view kInterleafProcs = R"PS(currentglobal true setglobal
systemdict begin
globaldict/VelfilterInterleaf 32 dict put
globaldict/VelfilterInterleaf get begin
/G currentdict def
/id 0 def/pid 0 def/pl 0 def/cid 0 def/cl 0 def/leak 0 def/copy false def/g false def/sk null def/dk null def
/MediaKeys<</MediaType 0/MediaColor 0/MediaWeight 0/MediaPosition 0/MediaClass 0/ManualFeed 0/InputAttributes 0>>def
/L{userdict/VelfilterPage get}bind def
/lvl{vmstatus pop pop}bind def
/holds{userdict/VelfilterPage known{userdict/VelfilterPage get 2 index known{userdict/VelfilterPage get 3 -1 roll get eq}{pop pop false}ifelse}{pop pop false}ifelse}bind def
/setops{count 1 sub{exch pop}repeat aload pop}bind def
/setdicts{{countdictstack 1 index length le{exit}if end}loop
countdictstack array dictstack 0{dup 2 index length ge{exit}if 2 index 1 index get 2 index 2 index get ne{exit}if 1 add}loop
exch length 1 index sub{end}repeat 1 index length 1 sub 1 exch{1 index exch get begin}for pop}bind def
/keep{//G exch/dk exch put //G exch/sk exch put
//G/g currentglobal put false setglobal
userdict/VelfilterPage known not{userdict/VelfilterPage 16 dict put}if
count array astore dup //L exec //G/sk get 3 -1 roll put aload pop
countdictstack array dictstack //L exec //G/dk get 3 -1 roll put
//G/id //G/id get 1 add put}bind def
/pageopen{//G/pid 0 put
//G/leak get 0 ne{/leak //G/leak get //holds exec}{false}ifelse not{
/S0/D0 //keep exec save //L exec exch/P exch put
//L exec/pid //G/id get put //G/pid //G/id get put //G/pl //lvl exec put //G/g get setglobal}if}bind def
/tryrestore{//L exec/P get{restore}stopped dup{exch pop $error/newerror false put}if not}bind def
/leakpage{//L exec/leak //G/pid get put //G/leak //G/pid get put}bind def
/pageclose{//G/copy false put
//G/pid get 0 ne{/pid //G/pid get //holds exec{//lvl exec //G/pl get eq{//tryrestore exec{//G/copy true put}{
count //L exec/S0 get length sub dup 0 gt{array astore //L exec exch/X exch put}{pop //L exec/X null put}ifelse
//tryrestore exec{//G/copy true put}{//L exec/X get dup null eq{pop}{aload pop}ifelse //leakpage exec}ifelse}ifelse}{//leakpage exec}ifelse}if}if}bind def
/sheetopen{/S2/D2 //keep exec save //L exec exch/C exch put
//L exec/cid //G/id get put //G/cid //G/id get put //G/cl //lvl exec put
//L exec/pd currentpagedevice put
/setpagedevice where{dup systemdict eq{pop userdict}if}{userdict}ifelse
dup wcheck 1 index gcheck not and{//L exec/fd 2 index put //L exec/jspd/setpagedevice load put
/setpagedevice systemdict/setpagedevice get put}{pop}ifelse
//G/g get setglobal}bind def
/drop{dup type/dicttype eq{currentglobal false setglobal exch dup length dict begin{//MediaKeys 2 index known{pop pop}{def}ifelse}forall currentdict end exch setglobal}if}bind def
/spd{//drop exec userdict/VelfilterPage get/jspd get exec}bind def
/copystart{//L exec/S0 get //setops exec //L exec/D0 get //setdicts exec
//L exec/fd known{//L exec/fd get/setpagedevice //spd put}if}bind def
/sheetclose{/cid //G/cid get //holds exec //lvl exec //G/cl get eq and{
//L exec exch/rs exch put
//L exec/fd known{//L exec/fd get/setpagedevice systemdict/setpagedevice get put}if
//L exec/S2 get //setops exec //L exec/D2 get //setdicts exec
//L exec/pd get //L exec/rs get exec //L exec/C get restore}{pop}ifelse}bind def
end
end
setglobal
)PS";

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

void Interleave::placeInChunk(std::string_view chunk, std::uint64_t chunkOffset,
                              std::string_view nextChunk, ChunkEdits& edits) {
  if (done_ || job_.settings.transparencyinterleavingCode == 0) return;
  if (!procsPlaced_) {
    // Every interleaf calls them: they go where the branch begins.
    edits.add(0, EditKind::kInterleaf, std::string(kInterleafProcs));
    procsPlaced_ = true;
  }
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
    std::string opening(printedOpen_);
    opening.append(startText_);
    startText_.clear();
    edits.add(*pos, EditKind::kInterleaf, std::move(opening));
    edits.addCopy(*pos, EditKind::kInterleaf, ByteRange{*pageStart_, pageEnd - *pageStart_});
    cut = *pos;
    advance();
    std::string closing(close);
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
