// Plain text as a PostScript document with structuring comments: one page
// per 64 lines or form feed, in 10-point Courier, on the job's paper size.
// Tabs stop every eight columns; long lines wrap. Bytes are printed in
// ISO-8859-1, so UTF-8 text outside ASCII shows as its bytes.
#pragma once

#include "support/io.h"
#include "support/status.h"

namespace velfilter::app {

/// Writes the text of `text` as PostScript to out, for a page of
/// width x length points.
Status writeTextDocument(ByteSource* text, int width, int length, ByteSink* out);

}  // namespace velfilter::app
