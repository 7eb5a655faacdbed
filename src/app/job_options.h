// The printer's job options: the IPP attributes the app offers and the
// options of the office printer's description (ppd/velmora-office.ppd) they
// stand for.
//
// An IPP value is turned into the option the spooler would have sent the
// filter for the same choice in a print dialog: a keyword becomes the PPD
// choice it names, a number or text the typed value ("Custom.<value>" for
// the PPD's text fields). Those options then drive both the feature code of
// the setup section and the filter's ticket, so the app decides nothing the
// filter or the printer description decide already.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velfilter::app {

/// One keyword of an attribute and the PPD choice it selects.
struct Choice {
  std::string_view keyword;  // IPP keyword
  std::string_view choice;   // PPD choice of the option
};

enum class Syntax {
  kKeyword,  // one of the choices
  kInteger,  // lower..upper; 0 stands for "none" when lower is 0
  kText,     // up to `upper` octets; empty is none
};

/// A vendor attribute: NAME in a job, NAME-default and NAME-supported on the
/// printer.
struct VendorAttribute {
  std::string_view name;    // IPP name
  std::string_view option;  // the PPD and filter option it sets
  Syntax syntax;
  std::span<const Choice> choices;  // kKeyword only
  int lower;                        // kInteger: lowest value
  int upper;                        // kInteger: highest value; kText: most octets
  std::string_view defaultValue;    // IPP value of NAME-default at start
  /// A key that holds a job: never shown to other users, never a default.
  bool secret;
};

/// Every vendor attribute, in the order the printer lists them.
std::span<const VendorAttribute> vendorAttributes();

/// The attribute of that IPP name, or nullptr.
const VendorAttribute* findVendorAttribute(std::string_view name);

/// True when the value is one the attribute's -supported lists: a keyword
/// among its choices, an integer in its range (decimal text), a text of at
/// most `upper` octets without control characters.
bool isSupportedValue(const VendorAttribute& attribute, std::string_view value);

/// The printer description's media: IPP (PWG) names and the PPD choices.
std::span<const Choice> mediaSizes();     // media -> PageSize
std::span<const Choice> mediaSources();   // media-source -> InputSlot
std::span<const Choice> mediaTypes();     // media-type -> MediaType

/// The PPD choice for an IPP keyword of a table, if the table has it.
std::optional<std::string_view> choiceFor(std::span<const Choice> table, std::string_view keyword);

/// What a job asks for, in IPP terms, after defaults are applied.
struct JobRequest {
  std::string mediaSize;    // PWG size name
  std::string mediaSource;  // PWG source keyword; empty: the printer chooses
  std::string mediaType;    // PWG type keyword; empty: plain paper
  std::string sides;        // IPP sides keyword
  int copies = 1;
  /// Vendor attribute values (IPP name, value as text), as validated.
  std::vector<std::pair<std::string, std::string>> vendor;
};

using Option = std::pair<std::string, std::string>;

/// The PPD options and choices for the request, as the spooler sends them:
/// PageSize, InputSlot, MediaType, Duplex, then one per vendor attribute
/// that is set (a text or number as "Custom.<value>"). Values not in the
/// tables leave the option to the printer description's default.
std::vector<Option> printerOptions(const JobRequest& request);

/// The options as one options string of the filter's kind: blank-separated
/// name=value, with a backslash before each blank, tab, newline, backslash
/// and quote in a value, as the spooler writes it.
std::string encodeOptions(const std::vector<Option>& options);

/// The IPP attribute that sets a filter option, or empty.
std::string_view attributeForOption(std::string_view option);

}  // namespace velfilter::app
