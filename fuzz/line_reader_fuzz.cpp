// The line reader: every byte comes back exactly once, in order, whether
// through lines or through the raw rest.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_io.h"
#include "support/file_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t linesToRead = data[0];
  velfilter::fuzz::MemorySource source(input);
  velfilter::FileParser parser(&source);
  std::string seen;
  for (std::size_t i = 0; i < linesToRead; ++i) {
    const std::string* line = parser.nextLine();
    if (line == nullptr) break;
    if (line->empty() || line->back() != '\0') std::abort();
    seen.append(*line, 0, line->size() - 1);
  }
  char block[4096];
  while (std::size_t got = parser.readRaw(block, sizeof block)) seen.append(block, got);
  if (seen != input) std::abort();
  return 0;
}
