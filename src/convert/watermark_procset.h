// The watermark definitions the header pass writes in front of the job's
// prolog: the defaults block and the procedure set with DrawOverlay (plain
// colour) and DrawWatermark (painted through a screen pattern).
//
// The procedure set comes in two variants that differ only in three
// "initgraphics" lines: the full-sheet variant (one page per sheet) resets to
// the default coordinate system and marks the whole sheet; the cell variant
// (n-up) leaves them out and marks the coordinate system in force when the
// page ends, i.e. the page's own cell. Both are derived at compile time from
// one marked text.
//
// What the procedures promise the job: they take no operands and leave the
// operand stack, the dictionary stack and the graphics state as they found
// them, and define no name outside their own dictionary while they draw. The watermark
// variables come from the job, so for any values of the right types they
// never raise an error and never loop without end: WMSIZE 0 or less draws
// nothing (no font is scaled by 0), a mark of no width is not repeated, the
// repeated marks are bounded (loops over integer counts, at most 31 rows of
// 61 marks, spread over the page), WMINTENSITY of any length fills the screen from its first 16 bytes
// (or what it has), and anything the interpreter still refuses (a font it
// cannot render that large, an empty clipping path) is caught inside, leaving
// the page without the mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velfilter {

/// Default values of the watermark variables; the job's own definitions,
/// which come later, override them.
inline constexpr std::string_view kWatermarkDefaults =
    "/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n"
    "/WMTEXT () def\n"
    "/WMFONT /Arial-BoldMT def\n"
    "/WMCOLOR {0 0 0} def\n"
    "/WMTYPE 0 def\n"
    "/WMANGLE 0 def\n"
    "/WMSIZE 0 def\n"
    "/WMTRANSPARENT false def\n"
    "/WMFLAG 1 def\n";

/// A line of kWatermarkProcSetMarked that begins with this byte belongs to
/// the full-sheet variant only (written there without the mark).
inline constexpr char kFullSheetMark = '~';

// Layout notes for the text below.
// - Everything of the filter's lives in a dictionary of its own,
//   VelfilterWatermarkDict: the procedures, the user's watermark values
//   (when the user gave a text) and the names the procedures define while
//   they draw (center, MinX ... MaxY, MarkLen, MarkLen2, the steps,
//   WMPATTERN). The page-end hooks reach it through an immediate name and
//   run VelfilterPageMark with it on top of the dictionary stack, so a job
//   that defines its own DrawOverlay, WMTEXT or WMTRANSPARENT changes
//   nothing when the user gave a text; without one, the watermark variables
//   are looked up below it, where the job's definitions and the defaults
//   sit. DrawOverlay and DrawWatermark are also defined under their own
//   names in the current dictionary, for jobs that call them.
// - Each procedure draws inside "mark { ... } stopped cleartomark" between
//   gsave and grestore: an error caught there only costs the mark, and
//   cleartomark drops whatever the interrupted code left on the stack.
// - The repeated marks (RepeatMarks, shared by both procedures) run over
//   integer counts worked out once (rows, then columns): a real control variable could stop advancing when the step is
//   tiny against the coordinates. The steps are the mark's own spacing, but
//   never less than a 30th of the clip box's height between rows and a 60th
//   of three box widths between columns, so a small mark is spread over the
//   page at most 31 by 61 times instead of filling it densely. The x range
//   reaches one clip-box width beyond each side, because every row is
//   shifted sideways by its own y.
// - DrawWatermark keeps its common setup (pattern, colour, origin, font,
//   starting point) as a procedure on the operand stack, run by whichever
//   WMFLAG branch draws, so no pattern is built when nothing is drawn.
// - The mask: eight copies of WMINTENSITY (its first 16 bytes) at offsets
//   0, 16, ..., 112 of a zeroed 128-byte string; bits set are painted.
inline constexpr std::string_view kWatermarkProcSetMarked = R"PS(%% DrawOverlay: the watermark text in plain colour, once or repeated
%% usage: WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse
/VelfilterWatermarkDict 40 dict def
VelfilterWatermarkDict begin
%% RepeatMarks: rows of marks over the box MinX MinY MaxX MaxY; operands: the
%% row spacing in units of WMSIZE, the mark's length, the procedure that draws
%% one mark at the current point
/RepeatMarks {
/MarkProc exch def /RepeatLen exch def /RepeatRows exch def
/RowStep WMSIZE RepeatRows mul MaxY MinY sub 30 div 2 copy lt {exch} if pop def
/ColumnStep RepeatLen 1.2 mul MaxX MinX sub 3 mul 60 div 2 copy lt {exch} if pop def
0 1 MaxY MinY sub RowStep div floor cvi {
RowStep mul MinY add
0 1 MaxX MinX sub 3 mul ColumnStep div floor cvi {
ColumnStep mul MinX 2 mul MaxX sub add
1 index dup moveto
1 index 0.2 mul rmoveto
MarkProc
} for
pop
} for
} bind def
/DrawOverlay {
gsave
~initgraphics
//VelfilterWatermarkDict begin
mark {
/center {stringwidth pop 2 div neg dup rmoveto} def
WMSIZE 0 gt {
WMANGLE rotate
clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def
newpath
WMFONT findfont WMSIZE scalefont setfont
/MarkLen WMTEXT stringwidth pop 1.0 mul def
WMCOLOR setrgbcolor
WMFLAG 2 eq {
MarkLen 0 gt {
1.5 MarkLen {WMTYPE 1 eq {WMTEXT true charpath stroke} {WMTEXT show} ifelse} RepeatMarks
} if
} {
WMFLAG 1 eq {
MinX MaxX add 2 div MarkLen 2 div sub MinY MaxY add 2 div moveto
WMTYPE 1 eq {WMTEXT true charpath stroke} {WMTEXT show} ifelse
} if
} ifelse
} if
} stopped
cleartomark
end
grestore
} bind def
%% end of DrawOverlay
%% DrawWatermark: the watermark text through a screen, the page showing through
/DrawWatermark {
gsave
//VelfilterWatermarkDict begin
mark {
WMSIZE 0 gt {
{
/WMPATTERN
<< /PatternType 1 /PaintType 2 /TilingType 3
/BBox [0 0 32 32] /XStep 32 /YStep 32
/Mask 128 string 0 16 112 {
WMINTENSITY dup length 16 gt {0 16 getinterval} if
2 index 3 1 roll putinterval
} for
/PaintProc {32 32 true [1 0 0 1 0 0] 5 -1 roll /Mask get imagemask}
>> matrix makepattern def
[/Pattern /DeviceRGB] setcolorspace
WMCOLOR WMPATTERN setcolor
currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate
WMANGLE rotate
WMFONT findfont WMSIZE scalefont setfont
WMTEXT stringwidth 2 div neg exch 2 div neg exch WMSIZE 4 div sub moveto
}
WMFLAG 2 eq  { %ifelse
~initgraphics
exec
/MarkLen2 WMTEXT stringwidth pop def
clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def
newpath
MarkLen2 0 gt {
2 MarkLen2 {WMTEXT show} RepeatMarks
} if
}{
WMFLAG 1 eq
{%ifelse
~initgraphics
exec
WMTEXT show
}{
pop
} ifelse
} ifelse
} if
} stopped
cleartomark
end
grestore
} bind def
%% end of DrawWatermark
%% VelfilterPageMark: the mark of one side, for the page-end hooks
/VelfilterPageMark {
mark {WMTRANSPARENT {DrawWatermark} {DrawOverlay} ifelse} stopped
cleartomark
} bind def
end
/DrawOverlay VelfilterWatermarkDict /DrawOverlay get def
/DrawWatermark VelfilterWatermarkDict /DrawWatermark get def
)PS";

/// The user's watermark values go into the filter's dictionary, between
/// these two lines, after the procedure set and after the defaults (for
/// the variables no option sets): there they come before the job's own
/// definitions of the same names.
inline constexpr std::string_view kUserValuesBegin = "VelfilterWatermarkDict begin\n";
inline constexpr std::string_view kUserValuesEnd = "end\n";

/// The page-end hook for jobs whose prolog has none of the page-end
/// procedures the prolog pass knows: written at the end of such a prolog, it
/// makes the page device's EndPage draw the watermark on every side the
/// device puts out, whatever procedures the job and the spooler's n-up
/// wrapper use to end a page. The EndPage in force before is kept and runs
/// first, with the operands EndPage gets (count, reason); its answer is
/// returned unchanged, and the mark is drawn only when that answer puts the
/// side out, so every side gets one mark and a side that is not put out
/// none. The mark is drawn in the sheet's default coordinates, inside gsave
/// and "stopped": EndPage leaves both stacks as it found them, and an error
/// costs only the mark. An interpreter without a page device keeps the job
/// as it is.
///
/// The hook is bound with systemdict on top of the dictionary stack, so it
/// calls the interpreter's own operators (setpagedevice, put, get,
/// initgraphics, ...) whatever the job's prolog redefined in userdict (n-up
/// tools turn setpagedevice into "pop" and redefine initgraphics), both when
/// it is installed and at every page end.
inline constexpr std::string_view kPageEndHook = R"PS(%% velfilter page-end hook: the watermark on every side put out
systemdict begin
mark {
//VelfilterWatermarkDict /PreviousEndPage currentpagedevice /EndPage get put
<< /EndPage {
//VelfilterWatermarkDict /PreviousEndPage get exec
dup {
gsave initgraphics
//VelfilterWatermarkDict begin VelfilterPageMark end
grestore
} if
} >> setpagedevice
} bind stopped
cleartomark
end
)PS";

namespace watermark_detail {

constexpr std::size_t derivedSize(std::string_view marked, bool fullSheet) {
  std::size_t size = 0;
  std::size_t start = 0;
  while (start < marked.size()) {
    std::size_t end = marked.find('\n', start);
    end = end == std::string_view::npos ? marked.size() : end + 1;
    std::size_t length = end - start;
    if (marked[start] == kFullSheetMark) size += fullSheet ? length - 1 : 0;
    else size += length;
    start = end;
  }
  return size;
}

template <bool kFullSheet>
constexpr auto derive() {
  constexpr std::string_view marked = kWatermarkProcSetMarked;
  std::array<char, derivedSize(marked, kFullSheet)> out{};
  std::size_t at = 0;
  std::size_t start = 0;
  while (start < marked.size()) {
    std::size_t end = marked.find('\n', start);
    end = end == std::string_view::npos ? marked.size() : end + 1;
    std::size_t from = start;
    bool keep = true;
    if (marked[start] == kFullSheetMark) {
      keep = kFullSheet;
      ++from;
    }
    if (keep) {
      for (std::size_t i = from; i < end; ++i) out[at++] = marked[i];
    }
    start = end;
  }
  return out;
}

/// Counts the marked lines, and checks the layout the printer's parser
/// relies on: no tabs, no blanks before a line end, a line feed at the end.
constexpr int markedLinesIfWellFormed(std::string_view text) {
  if (text.empty() || text.back() != '\n') return -1;
  int marked = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') return -1;
    if (text[i] == '\n' && i > 0 && text[i - 1] == ' ') return -1;
    if (text[i] == kFullSheetMark && (i == 0 || text[i - 1] == '\n')) ++marked;
  }
  return marked;
}

inline constexpr auto kFullSheet = derive<true>();
inline constexpr auto kCell = derive<false>();

static_assert(markedLinesIfWellFormed(kWatermarkProcSetMarked) == 3,
              "the procedure set marks exactly its three initgraphics lines");
static_assert(markedLinesIfWellFormed(kWatermarkDefaults) == 0);
static_assert(markedLinesIfWellFormed(kPageEndHook) == 0);

}  // namespace watermark_detail

/// The procedure set for a job with nup pages per sheet: the full-sheet
/// variant for nup 1 or less, the cell variant for 2 or more.
constexpr std::string_view watermarkProcSet(std::int32_t nup) {
  if (nup <= 1) {
    return {watermark_detail::kFullSheet.data(), watermark_detail::kFullSheet.size()};
  }
  return {watermark_detail::kCell.data(), watermark_detail::kCell.size()};
}

}  // namespace velfilter
