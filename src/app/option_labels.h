// What the printer's job options are called, in plain words: the titles of
// the printer description's options and choices, so that the app's pages
// and IPP clients say what a print dialog with the PPD says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/job_options.h"
#include "support/status.h"

namespace velfilter::app {

struct ChoiceLabel {
  std::string_view keyword;  // IPP keyword
  std::string label;         // the PPD choice's title
};

struct AttributeLabels {
  std::string_view name;  // IPP name
  const VendorAttribute* attribute = nullptr;  // none for media-source and media-type
  std::string group;  // title of the PPD group the option is in
  std::string label;  // the option's title
  std::string hint;   // typed values: the PPD's words for what to type
  std::vector<ChoiceLabel> choices;  // keywords, in the attribute's order
};

/// The labels of every vendor attribute, in vendorAttributes() order, read
/// from the built-in printer description.
Status readOptionLabels(std::vector<AttributeLabels>* labels);

/// The labels of the media sources and types the printer offers, in the
/// same words (PAPPL's media pages and print dialogs show them).
Status readMediaLabels(std::vector<AttributeLabels>* labels);

/// The labels as a strings file ("NAME" = "label"; and "NAME.KEYWORD" =
/// "label";), the form PAPPL localizes its pages and IPP clients' dialogs
/// with.
std::string stringsText(const std::vector<AttributeLabels>& labels);

}  // namespace velfilter::app
