// The whole conversion: the input's first line is the options string, the
// rest is the job.
#include <cstdint>
#include <string>

#include "convert/converter.h"
#include "fuzz_io.h"
#include "ticket/print_ticket_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t newline = all.find('\n');
  std::string options(all.substr(0, newline));
  std::string_view job = newline == std::string_view::npos ? std::string_view() : all.substr(newline + 1);

  velfilter::TicketVariables ticket;
  velfilter::PrintTicketParser::parseAndRecordInside(options.c_str(), &ticket);
  velfilter::normalizeTextOptions(&ticket);
  velfilter::JobContext context;
  context.ticket = &ticket;
  velfilter::fuzz::MemorySource source(job);
  velfilter::fuzz::CountingSink sink;
  velfilter::PrintableDataConverter converter(&source, &sink, context);
  converter.convertPrintable();
  return 0;
}
