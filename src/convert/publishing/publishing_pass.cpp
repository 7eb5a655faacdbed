// processPublishingFuncs: the page stream with covers, inserted sheets and
// interleaf sheets.
//
// Reads the page stream from its first unread byte in chunks of 4096 bytes,
// one chunk ahead so that a page comment cut by a chunk boundary is found
// through the next chunk's first bytes. Each chunk goes through one branch:
// covers and page inserts while any of them is still to be placed, else
// transparency interleaving (or an unchanged copy when that is off). The
// branches record their texts as edits at marker positions, and each chunk is
// written once, with its edits, straight to the output. Memory stays bounded
// by two chunks and, for printed interleaves, one page.

#include <string>

#include "convert/converter.h"
#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/covers.h"
#include "convert/publishing/interleave.h"
#include "convert/publishing/marker_search.h"
#include "convert/publishing/page_inserts.h"

namespace velfilter {

namespace {

std::string readChunk(FileParser& input) {
  std::string chunk(FileParser::kChunkSize, '\0');
  chunk.resize(input.readRaw(chunk.data(), chunk.size()));
  return chunk;
}

}  // namespace

void PrintableDataConverter::processPublishingFuncs(std::string_view startText) {
  using namespace publishing;
  // The list is read against the cover mode as it came, before the covers
  // are settled for short jobs.
  PageInserts inserts(*this, covermodeCode);
  CoverPlacement covers(*this);
  Interleave interleave(*this, startText);

  std::string current = readChunk(printableData);
  std::string next;
  while (!current.empty()) {
    next = readChunk(printableData);
    ChunkEdits edits;
    if (covermodeCode == 0 && !covers.backCoverAtTrailer() && pageinsertCode < 0) {
      interleave.placeInChunk(current, next, edits);
    } else {
      const SearchText search(current, next);
      covers.placeInChunk(search, inserts.lastInsertPage(), edits);
      inserts.placeInChunk(
          search, CoverFacts{covers.frontCoverPagesUsed(), covers.backCoverPageCount()}, edits);
    }
    // A failed output ends the pass; the caller reports it.
    if (!out.writeDirect(edits.apply(current))) return;
    current.swap(next);
  }
}

}  // namespace velfilter
