/*
 * Checks that ChunkEdits puts each added text before the byte at its offset; offset 0 is the
 * chunk's start and offset 9, the length of this chunk, is its end.
 */
#include "convert/publishing/chunk_edits.h"

#include <gtest/gtest.h>

namespace velfilter::publishing {
namespace {

TEST(ChunkEdits, TextsStandAtTheirPositionsInKindOrder) {
  ChunkEdits edits;
  edits.add(6, EditKind::kBackCover, "[back]");
  edits.add(3, EditKind::kPageInsert, "[i1]");
  edits.add(6, EditKind::kPageInsert, "[i2]");
  edits.add(6, EditKind::kFrontCoverEnd, "[front]");
  edits.add(6, EditKind::kPageInsert, "[i3]");
  edits.add(0, EditKind::kInterleaf, "[il]");
  edits.add(9, EditKind::kInterleaf, "[end]");
  // At offset 6 the texts come out as front cover end, then the page inserts in the order they
  // were added, then the back cover, although add saw them in another order.
  EXPECT_EQ(edits.apply("abcdefghi"), "[il]abc[i1]def[front][i2][i3][back]ghi[end]");
  EXPECT_EQ(ChunkEdits().apply("abc"), "abc");
}

}  // namespace
}  // namespace velfilter::publishing
