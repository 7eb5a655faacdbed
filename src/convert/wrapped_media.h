// Media switches on sheets that the spooler's n-up wrapper lays out.
//
// While the wrapper lays pages several to a sheet it turns setpagedevice off
// for the rest of the job ("userdict/setpagedevice{pop}bind put"), keeping
// the operator as CUPSsetpagedevice. The wrapped-style texts switch it on
// around the filter's own media selections and the setpagedevice that ends
// each switch, and off again after a selection that is not closed by a
// restore. Where CUPSsetpagedevice is not known (no wrapper, or one that
// does not lay out pages) each line does nothing.
//
// kPageDeviceOn is also a macro, so that table rows can take it in by
// adjacent string literals and stay constexpr.
#pragma once

#include <string_view>

#define VELFILTER_PAGE_DEVICE_ON \
  "userdict/CUPSsetpagedevice known{userdict/setpagedevice userdict/CUPSsetpagedevice get put}if\n"

namespace velfilter {

inline constexpr std::string_view kPageDeviceOn = VELFILTER_PAGE_DEVICE_ON;
inline constexpr std::string_view kPageDeviceOff =
    "userdict/CUPSsetpagedevice known{userdict/setpagedevice{pop}bind put}if\n";

/// Blank pages of the wrapped style call ESPshowpage. When the sheets were
/// laid out before the wrapper (which then leaves the operator alone and
/// defines no ESPshowpage), it is the job's showpage.
inline constexpr std::string_view kDefineBlankPageOperator =
    "userdict/ESPshowpage known not{userdict/ESPshowpage/showpage load put}if\n";

}  // namespace velfilter
