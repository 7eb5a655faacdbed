#include "ticket/ticket_variables.h"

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

const std::string kEmpty;

}  // namespace

void normalizeTextOptions(TicketVariables* vars) {
  static constexpr std::string_view kTextOptions[] = {
      ticket::kAccessCodeValue, ticket::kBoxNumberValue, ticket::kBoxPasswordValue,
      ticket::kManagementCodeValue, ticket::kPageinsertNums};
  constexpr std::string_view kCustomPrefix = "Custom.";
  for (std::string_view name : kTextOptions) {
    std::string* value = vars->find(name);
    if (*value == "None") {
      value->clear();
    } else if (value->starts_with(kCustomPrefix)) {
      value->erase(0, kCustomPrefix.size());
    }
  }
}

std::int32_t optionCode(std::string_view optionName) {
  for (const OptionName& option : kOptionNames) {
    if (option.name == optionName) return option.code;
  }
  return 0;
}

std::string* TicketVariables::find(std::string_view name) {
  for (std::size_t i = 0; i < kTicketVariableNames.size(); ++i) {
    if (kTicketVariableNames[i] == name) return &values_[i];
  }
  return nullptr;
}

const std::string* TicketVariables::find(std::string_view name) const {
  return const_cast<TicketVariables*>(this)->find(name);
}

const std::string& TicketVariables::value(std::string_view name) const {
  const std::string* found = find(name);
  return found != nullptr ? *found : kEmpty;
}

}  // namespace velfilter
