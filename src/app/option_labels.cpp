/*
 * Reads the titles of the printer description's options and choices for the vendor attributes and
 * for media source and type, and writes them as a strings file. Each read function opens the
 * description, clears labels, and calls readLabels once per attribute. readLabels finds the
 * option, its group title, any custom parameter's text, and each choice's title in the attribute's
 * table order. A missing option or choice ends the read with a status naming it, leaving labels
 * with only the entries read before.
 */
#include "app/option_labels.h"

#include "app/ppd_file.h"

// The PPD calls are deprecated by the library (see ppd_file.h).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velfilter::app {

namespace {

std::string groupOf(ppd_file_t* ppd, const ppd_option_t* option) {
  // Searches every group for this option's address; an option found in no group gets an empty
  // group title.
  for (int g = 0; g < ppd->num_groups; ++g) {
    const ppd_group_t& group = ppd->groups[g];
    for (int o = 0; o < group.num_options; ++o) {
      if (&group.options[o] == option) return group.text;
    }
  }
  return {};
}

void appendQuoted(std::string* out, std::string_view text) {
  *out += '"';
  for (char c : text) {
    // Example: the title 5" Tray is written as "5\" Tray", so it stays one quoted string.
    if (c == '"' || c == '\\') *out += '\\';
    *out += c;
  }
  *out += '"';
}

// The labels of one PPD option, standing for the IPP attribute `name`.
Status readLabels(ppd_file_t* ppd, std::string_view name, std::string_view ppdOption,
                  std::span<const Choice> choices, AttributeLabels* entry) {
  const std::string keyword(ppdOption);
  ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
  if (option == nullptr) return Status::error("cannot read the printer description", "no option " + keyword);
  entry->name = name;
  entry->group = groupOf(ppd, option);
  entry->label = option->text;
  if (ppd_coption_t* custom = ppdFindCustomOption(ppd, keyword.c_str())) {
    // Only the first custom parameter's text becomes the hint; options that are not custom leave
    // the hint empty.
    if (auto* param = static_cast<ppd_cparam_t*>(cupsArrayFirst(custom->params))) entry->hint = param->text;
  }
  for (const Choice& choice : choices) {
    const std::string text(choice.choice);
    ppd_choice_t* found = ppdFindChoice(option, text.c_str());
    if (found == nullptr) {
      return Status::error("cannot read the printer description", "no choice " + text + " of " + keyword);
    }
    // The keyword is a view into the constexpr table, while the title is copied out of the
    // description before it is closed.
    entry->choices.push_back({choice.keyword, found->text});
  }
  return Status::ok();
}

}  // namespace

Status readOptionLabels(std::vector<AttributeLabels>* labels) {
  Status status = Status::ok();
  PpdFile ppd = openPrinterDescription(&status);
  if (!ppd) return status;
  labels->clear();
  for (const VendorAttribute& attribute : vendorAttributes()) {
    AttributeLabels entry;
    // This points into the constexpr table, so it outlives the description; media entries leave it
    // null.
    entry.attribute = &attribute;
    if (Status s = readLabels(ppd.get(), attribute.name, attribute.option, attribute.choices, &entry); !s.isOk()) {
      return s;
    }
    labels->push_back(std::move(entry));
  }
  return Status::ok();
}

Status readMediaLabels(std::vector<AttributeLabels>* labels) {
  Status status = Status::ok();
  PpdFile ppd = openPrinterDescription(&status);
  if (!ppd) return status;
  labels->clear();
  const struct {
    std::string_view name;
    std::string_view option;
    std::span<const Choice> choices;
  } media[] = {{"media-source", "InputSlot", mediaSources()}, {"media-type", "MediaType", mediaTypes()}};
  for (const auto& [name, option, choices] : media) {
    AttributeLabels entry;
    if (Status s = readLabels(ppd.get(), name, option, choices, &entry); !s.isOk()) return s;
    labels->push_back(std::move(entry));
  }
  return Status::ok();
}

std::string stringsText(const std::vector<AttributeLabels>& labels) {
  std::string text;
  for (const AttributeLabels& entry : labels) {
    const std::string name(entry.name);
    appendQuoted(&text, name);
    text += " = ";
    appendQuoted(&text, entry.label);
    text += ";\n";
    for (const ChoiceLabel& choice : entry.choices) {
      // Example: the attribute watermark with the keyword on gives "watermark" = "…"; followed by
      // "watermark.on" = "…";, each line holding the option's or the choice's title.
      appendQuoted(&text, name + "." + std::string(choice.keyword));
      text += " = ";
      appendQuoted(&text, choice.label);
      text += ";\n";
    }
  }
  return text;
}

}  // namespace velfilter::app
