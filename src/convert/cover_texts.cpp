#include "convert/converter.h"

namespace velfilter {

void PrintableDataConverter::applyOnePageCoverRule() {}
void PrintableDataConverter::decorateCoversAtCapture() {}
void PrintableDataConverter::completeCoversAtEndSetup() {}
void PrintableDataConverter::applyBackCoverAtHandOff() {}

}  // namespace velfilter
