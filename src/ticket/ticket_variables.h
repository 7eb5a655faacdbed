// The print ticket: the fixed set of 30 option names the filter reads, each
// with a text value (UTF-8) that starts empty, and the option codes of the
// job storage modes.
//
// The set never grows: find() answers only for the 30 names, compared
// exactly. A variable counts as set when its value is not empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velfilter {

namespace ticket {
inline constexpr std::string_view kWatermarkState = "VrWatermarkState";
inline constexpr std::string_view kCoverModeValue = "VrCoverModeValue";
inline constexpr std::string_view kCovermodeRadioButtonState = "VrCovermodeRadioButtonState";
inline constexpr std::string_view kTransparencyinterleavingValue = "VrTransparencyinterleavingValue";
inline constexpr std::string_view kPageinsertState = "VrPageinsertState";
inline constexpr std::string_view kPageinsertValue = "VrPageinsertValue";
inline constexpr std::string_view kPageinsertNums = "VrPageinsertNums";
inline constexpr std::string_view kManagementCodeValue = "ManagementCodeValue";
inline constexpr std::string_view kJobNameLengthValue = "JobNameLengthValue";
inline constexpr std::string_view kJobNameValue = "JobNameValue";
inline constexpr std::string_view kAccessCodeValue = "AccessCodeValue";
inline constexpr std::string_view kBoxNumberValue = "BoxNumberValue";
inline constexpr std::string_view kBoxNumberLength = "BoxNumberLength";
inline constexpr std::string_view kBoxPasswordValue = "BoxPasswordValue";
inline constexpr std::string_view kBoxPasswordLength = "BoxPasswordLength";
inline constexpr std::string_view kCollate = "VRCollate";
inline constexpr std::string_view kJobOwner = "com.apple.print.JobInfo.PMJobOwner";
inline constexpr std::string_view kDuplexing = "com.apple.print.PrintSettings.PMDuplexing..n.";
inline constexpr std::string_view kNumberUp = "number-up";
inline constexpr std::string_view kLayoutRows = "com.apple.print.PrintSettings.PMLayoutRows..n.";
inline constexpr std::string_view kLayoutColumns = "com.apple.print.PrintSettings.PMLayoutColumns..n.";
inline constexpr std::string_view kInputSlot = "InputSlot";
inline constexpr std::string_view kWatermarkText = "VrWatermarkText";
inline constexpr std::string_view kWatermarkSize = "VrWatermarkSize";
inline constexpr std::string_view kWatermarkAngle = "VrWatermarkAngle";
inline constexpr std::string_view kWatermarkStyle = "VrWatermarkStyle";
inline constexpr std::string_view kWatermarkLayout = "VrWatermarkLayout";
inline constexpr std::string_view kWatermarkTransparent = "VrWatermarkTransparent";
inline constexpr std::string_view kWatermarkColor = "VrWatermarkColor";
inline constexpr std::string_view kWatermarkFont = "VrWatermarkFont";
}  // namespace ticket

/// The ticket variables' names, in the order they are built.
inline constexpr std::array<std::string_view, 30> kTicketVariableNames = {
    ticket::kWatermarkState,      ticket::kCoverModeValue,
    ticket::kCovermodeRadioButtonState, ticket::kTransparencyinterleavingValue,
    ticket::kPageinsertState,     ticket::kPageinsertValue,
    ticket::kPageinsertNums,      ticket::kManagementCodeValue,
    ticket::kJobNameLengthValue,  ticket::kJobNameValue,
    ticket::kAccessCodeValue,     ticket::kBoxNumberValue,
    ticket::kBoxNumberLength,     ticket::kBoxPasswordValue,
    ticket::kBoxPasswordLength,   ticket::kCollate,
    ticket::kJobOwner,            ticket::kDuplexing,
    ticket::kNumberUp,            ticket::kLayoutRows,
    ticket::kLayoutColumns,       ticket::kInputSlot,
    ticket::kWatermarkText,       ticket::kWatermarkSize,
    ticket::kWatermarkAngle,      ticket::kWatermarkStyle,
    ticket::kWatermarkLayout,     ticket::kWatermarkTransparent,
    ticket::kWatermarkColor,      ticket::kWatermarkFont,
};

/// The storage-mode code of "CustomBox", the only one that changes the output.
inline constexpr std::int32_t kCustomBoxCode = 7;

/// The highest code each publishing option knows (the lowest is 0): the
/// six cover bits, the interleave and the page insert codes.
inline constexpr std::int32_t kHighestCoverMode = 63;
inline constexpr std::int32_t kHighestInterleaveCode = 2;
inline constexpr std::int32_t kHighestPageInsertCode = 3;

/// The entries of a page list ("3,5", "2 3 4", "2\3"): the texts between
/// its separators (comma, blank, backslash), empty ones left out.
std::vector<std::string_view> pageListEntries(std::string_view list);

/// Option code of a job storage mode name: "PrnDef" 0 ... "Default" 8;
/// 0 for any other text (exact comparison).
std::int32_t optionCode(std::string_view optionName);

class TicketVariables;

/// The ticket's free-text options (codes, box number and password, page
/// list, watermark text, size and angle) as the filter reads them. The
/// spooler sends a value typed into a PPD text field as "Custom.<value>",
/// and the PPD's unset choice as "None":
/// the first becomes the value itself, the second no value. Codes and
/// passwords also lose the backslash escapes of the options string.
void normalizeTextOptions(TicketVariables* vars);

class TicketVariables {
 public:
  /// The value of a ticket variable, or nullptr for a name not in the set.
  std::string* find(std::string_view name);
  const std::string* find(std::string_view name) const;
  /// The value of a ticket variable; empty for a name not in the set.
  const std::string& value(std::string_view name) const;

 private:
  std::array<std::string, kTicketVariableNames.size()> values_;
};

}  // namespace velfilter
