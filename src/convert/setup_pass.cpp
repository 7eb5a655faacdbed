#include "convert/converter.h"

namespace velfilter {

void PrintableDataConverter::convertJobSetup() {}

}  // namespace velfilter
