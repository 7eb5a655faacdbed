// The line reader: every byte comes back exactly once, in order, whether
// through lines, through the output (lines over the bound) or through the
// raw rest, and no delivered line is longer than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_io.h"
#include "support/file_parser.h"
#include "support/output_buffer.h"

namespace {

// Keeps what it is given, as the converter's output would write it.
class KeepingSink : public velfilter::ByteSink {
 public:
  std::size_t write(const char* data, std::size_t n) override {
    text.append(data, n);
    return n;
  }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte: whether the reader has an output, and how many lines to read.
  const bool withOutput = (data[0] & 1) != 0;
  const std::size_t linesToRead = data[0] >> 1;
  velfilter::fuzz::MemorySource source(input);
  KeepingSink sink;
  velfilter::OutputBuffer out(&sink);
  velfilter::FileParser parser(&source, withOutput ? &out : nullptr);
  for (std::size_t i = 0; i < linesToRead; ++i) {
    const std::string* line = parser.nextLine();
    if (line == nullptr) break;
    if (line->size() > velfilter::FileParser::kMaxLineLength) std::abort();
    out.queue(*line);
  }
  char block[4096];
  while (std::size_t got = parser.readRaw(block, sizeof block)) out.queue(std::string_view(block, got));
  out.flush();
  if (sink.text != input) std::abort();
  return 0;
}
