#include "convert/converter.h"

namespace velfilter {

void PrintableDataConverter::convertHeader() {}

}  // namespace velfilter
