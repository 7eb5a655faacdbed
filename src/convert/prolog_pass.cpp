#include "convert/converter.h"

namespace velfilter {

void PrintableDataConverter::convertProlog() {}

}  // namespace velfilter
