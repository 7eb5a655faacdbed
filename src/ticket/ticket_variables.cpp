/*
 * Keeps one value per ticket name in an array that runs parallel to kTicketVariableNames, so
 * find() returns the slot at the matching index after an exact linear search. value() falls back
 * to a shared empty string for unknown names. normalizeTextOptions rewrites the free-text options
 * in place; pageListEntries and optionCode are pure helpers over text.
 */
#include "ticket/ticket_variables.h"

#include "support/text_helpers.h"

namespace velfilter {

namespace {

struct OptionName {
  std::string_view name;
  std::int32_t code;
};

constexpr OptionName kOptionNames[] = {
    {"PrnDef", 0},     {"On", 1},           {"None", 2},
    {"QuickCopy", 3},  {"ProofHold", 4},    {"JobStorage", 5},
    {"PrivatePrint", 6}, {"CustomBox", kCustomBoxCode}, {"Default", 8},
};

// Lets value() return a reference even for a name outside the set.
const std::string kEmpty;

}  // namespace

void normalizeTextOptions(TicketVariables* vars) {
  struct TextOption {
    std::string_view name;
    // Codes, passwords and watermark values lose the spooler's backslash
    // escapes (a blank it sends as "\ "); the page list reads backslashes as
    // separators itself.
    bool unescape;
  };
  static constexpr TextOption kTextOptions[] = {
      {ticket::kAccessCodeValue, true},     {ticket::kBoxNumberValue, true},
      {ticket::kBoxPasswordValue, true},    {ticket::kManagementCodeValue, true},
      {ticket::kPageinsertNums, false},
      {ticket::kWatermarkText, true},       {ticket::kWatermarkSize, true},
      {ticket::kWatermarkAngle, true},
  };
  constexpr std::string_view kCustomPrefix = "Custom.";
  for (const TextOption& option : kTextOptions) {
    std::string* value = vars->find(option.name);
    // Every name in kTextOptions is in kTicketVariableNames, so find() is never null here. "None"
    // is tested before "Custom." is stripped, so "Custom.None" stays as the text "None".
    if (*value == "None") {
      value->clear();
      continue;
    }
    if (value->starts_with(kCustomPrefix)) value->erase(0, kCustomPrefix.size());
    if (option.unescape) *value = removeBackslashEscapes(*value);
  }
}

std::vector<std::string_view> pageListEntries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find_first_of(",\\ ", pos);
    if (end == std::string_view::npos) end = list.size();
    // Separators in a row give empty pieces, which are skipped: "2,,3" gives "2" and "3"; pos past
    // the end ends the loop.
    if (end > pos) entries.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return entries;
}

std::int32_t optionCode(std::string_view optionName) {
  for (const OptionName& option : kOptionNames) {
    if (option.name == optionName) return option.code;
  }
  // An unknown name gives the same code as "PrnDef".
  return 0;
}

std::string* TicketVariables::find(std::string_view name) {
  for (std::size_t i = 0; i < kTicketVariableNames.size(); ++i) {
    if (kTicketVariableNames[i] == name) return &values_[i];
  }
  return nullptr;
}

const std::string* TicketVariables::find(std::string_view name) const {
  // The non-const find() only reads values_, so the const_cast writes nothing.
  return const_cast<TicketVariables*>(this)->find(name);
}

const std::string& TicketVariables::value(std::string_view name) const {
  const std::string* found = find(name);
  return found != nullptr ? *found : kEmpty;
}

}  // namespace velfilter
