#include <vector>

#include "convert/converter.h"

namespace velfilter {

void PrintableDataConverter::processPublishingFuncs(std::string_view startText) {
  (void)startText;
  std::vector<char> block(FileParser::kChunkSize);
  for (;;) {
    std::size_t got = printableData.readRaw(block.data(), block.size());
    if (got == 0) break;
    if (!out.writeDirect(std::string_view(block.data(), got))) break;
  }
}

}  // namespace velfilter
