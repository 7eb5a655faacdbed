// The operating system version probe. This platform has no version service
// the converter's rules know, so it reports 0.0.0 (names then get their
// decomposed kana composed).
#pragma once

#include "convert/converter.h"

namespace velfilter {

inline void getSystemVersion(SystemVersion* version) {
  if (version != nullptr) *version = SystemVersion{0, 0, 0};
}

}  // namespace velfilter
