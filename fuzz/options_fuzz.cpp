// The options-string parser on arbitrary bytes.
#include <cstdint>
#include <string>

#include "ticket/print_ticket_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string options(reinterpret_cast<const char*>(data), size);
  velfilter::TicketVariables vars;
  velfilter::PrintTicketParser::parseAndRecordInside(options.c_str(), &vars);
  return 0;
}
