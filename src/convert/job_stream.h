// JobStream: the line reader and the output buffer the line passes share.
// Each line pass starts on the reader's current line, which the pass before
// read but did not write, and stops on the first line it has not written.
#pragma once

#include <string>
#include <string_view>

#include "support/file_parser.h"
#include "support/output_buffer.h"

namespace velfilter {

struct JobStream {
  FileParser& printableData;
  OutputBuffer& out;

  /// Queues bytes whole.
  void queueToWriteData(std::string_view bytes) { out.queue(bytes); }
  /// Queues a line from the reader as it was read.
  void queueLine(const std::string& line) { out.queue(line); }
};

}  // namespace velfilter
