// The PostScript procedures the interleaf texts call, written once per job
// ahead of the first interleaf.
#pragma once

#include <string_view>

namespace velfilter::publishing {

// The interleaves' own procedures, defined once per job ahead of the first
// interleaf (for printed ones, with the first page's save).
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
inline constexpr std::string_view kInterleafProcs = R"PS(currentglobal true setglobal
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

}  // namespace velfilter::publishing
