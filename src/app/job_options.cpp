/*
 * Maps the app's IPP job attributes to the printer description's options and choices, and back
 * again. Constant tables pair each IPP keyword with a PPD choice. kVendorAttributes gives each
 * vendor attribute its option, syntax, choices or range, starting default and secret flag.
 * isSupportedValue checks a value against that entry, and printerOptions turns a request into an
 * ordered option list. encodeOptions escapes that list into one options string, and
 * attributeForOption maps an option name back to its attribute. Every table is constexpr, so
 * nothing here changes at run time.
 */
#include "app/job_options.h"

#include <algorithm>
#include <charconv>

namespace velfilter::app {

namespace {

// Paper of the covers, inserts and interleaves: the PPD's choices, named as
// IPP names media types.
constexpr Choice kPaper[] = {
    {"stationery", "Plain"},
    {"stationery-recycled", "Recycled"},
    {"stationery-heavyweight", "Thick"},
    {"stationery-colored", "Colored"},
    {"stationery-letterhead", "Letterhead"},
    {"labels", "Labels"},
    {"transparency", "Transparency"},
};
constexpr std::span<const Choice> kJobPaper(kPaper);
// Covers and inserts get the first five entries of kPaper, so labels and transparency are left
// out; reordering kPaper changes which papers they offer.
constexpr std::span<const Choice> kCoverPaper = kJobPaper.first(5);
// Interleaves have a shorter list of their own, and it is not taken from kPaper.
constexpr Choice kInterleafPaper[] = {
    {"stationery", "Plain"}, {"stationery-recycled", "Recycled"}, {"stationery-colored", "Colored"}};

constexpr Choice kSizes[] = {
    {"iso_a4_210x297mm", "A4"},
    {"iso_a5_148x210mm", "A5"},
    {"na_letter_8.5x11in", "Letter"},
    {"na_legal_8.5x14in", "Legal"},
    {"na_executive_7.25x10.5in", "Executive"},
};

constexpr Choice kSources[] = {
    {"auto", "Auto"}, {"tray-1", "Tray1"}, {"tray-2", "Tray2"}, {"tray-3", "Tray3"}, {"by-pass-tray", "BypassTray"},
};

constexpr Choice kCoverModes[] = {
    {"none", "None"},
    {"first-page", "1"},
    {"first-two-pages", "3"},
    {"blank-then-first-page", "2"},
    {"last-page", "8"},
    {"last-two-pages", "12"},
    {"blank-then-last-page", "4"},
    {"first-and-last-page", "9"},
    {"blank-then-first-and-last-page", "6"},
    {"blank-front", "16"},
    {"blank-front-and-back", "32"},
};
constexpr Choice kBackCover[] = {{"as-cover-mode", "1"}, {"blank-after-front-pages", "2"}};
constexpr Choice kInsertKinds[] = {
    {"blank-sheet", "0"}, {"page-on-insert", "1"}, {"page-after-blank-side", "2"}, {"page-and-next", "3"}};
constexpr Choice kInterleaves[] = {{"none", "None"}, {"blank", "1"}, {"printed", "2"}};
constexpr Choice kStorageModes[] = {
    {"printer-default", "PrnDef"},  {"collate", "On"},          {"uncollated", "None"},
    {"quick-copy", "QuickCopy"},    {"proof-and-hold", "ProofHold"}, {"store", "JobStorage"},
    {"private", "PrivatePrint"},    {"user-box", "CustomBox"},  {"collate-default", "Default"},
};
constexpr Choice kOnOff[] = {{"off", "Off"}, {"on", "On"}};
constexpr Choice kWatermarkStyles[] = {{"filled", "Filled"}, {"outline", "Outline"}};
constexpr Choice kWatermarkLayouts[] = {{"center", "Center"}, {"repeat", "Repeat"}};
constexpr Choice kWatermarkTransparency[] = {{"solid", "Off"}, {"screened", "On"}};
constexpr Choice kWatermarkColors[] = {{"gray", "Gray"}, {"black", "Black"}, {"red", "Red"}, {"blue", "Blue"}};
constexpr Choice kWatermarkFonts[] = {
    {"helvetica-bold", "Helvetica-Bold"}, {"helvetica", "Helvetica"},
    {"times-bold", "Times-Bold"},         {"times-roman", "Times-Roman"},
    {"courier-bold", "Courier-Bold"},     {"courier", "Courier"},
};

// This is the empty choice list of integer and text attributes; choiceFor never matches in it, so
// such values are checked by range or length instead.
constexpr std::span<const Choice> kNoChoices;

// The PPD's own defaults, and its ranges for typed values.
constexpr VendorAttribute kVendorAttributes[] = {
    {"cover-mode", "VrCoverModeValue", Syntax::kKeyword, kCoverModes, 0, 0, "none", false},
    {"cover-back", "VrCovermodeRadioButtonState", Syntax::kKeyword, kBackCover, 0, 0, "as-cover-mode", false},
    {"cover-media-type", "CoverMediaType", Syntax::kKeyword, kCoverPaper, 0, 0, "stationery-heavyweight", false},
    {"insert-pages", "VrPageinsertNums", Syntax::kText, kNoChoices, 0, 255, "", false},
    {"insert-kind", "VrPageinsertValue", Syntax::kKeyword, kInsertKinds, 0, 0, "blank-sheet", false},
    {"insert-media-type", "PageMediaType", Syntax::kKeyword, kCoverPaper, 0, 0, "stationery-colored", false},
    {"interleave", "VrTransparencyinterleavingValue", Syntax::kKeyword, kInterleaves, 0, 0, "none", false},
    {"interleave-media-type", "TransMediaType", Syntax::kKeyword, kInterleafPaper, 0, 0, "stationery", false},
    {"storage-mode", "VRCollate", Syntax::kKeyword, kStorageModes, 0, 0, "printer-default", false},
    {"access-code", "AccessCodeValue", Syntax::kText, kNoChoices, 0, 8, "", true},
    {"box-number", "BoxNumberValue", Syntax::kInteger, kNoChoices, 0, 9999, "0", false},
    {"box-password", "BoxPasswordValue", Syntax::kText, kNoChoices, 0, 8, "", true},
    {"management-code", "ManagementCodeValue", Syntax::kText, kNoChoices, 0, 8, "", false},
    {"watermark", "VrWatermarkState", Syntax::kKeyword, kOnOff, 0, 0, "off", false},
    {"watermark-text", "VrWatermarkText", Syntax::kText, kNoChoices, 0, 255, "", false},
    {"watermark-size", "VrWatermarkSize", Syntax::kInteger, kNoChoices, 1, 1000, "72", false},
    {"watermark-angle", "VrWatermarkAngle", Syntax::kInteger, kNoChoices, -360, 360, "45", false},
    {"watermark-style", "VrWatermarkStyle", Syntax::kKeyword, kWatermarkStyles, 0, 0, "filled", false},
    {"watermark-layout", "VrWatermarkLayout", Syntax::kKeyword, kWatermarkLayouts, 0, 0, "center", false},
    {"watermark-transparency", "VrWatermarkTransparent", Syntax::kKeyword, kWatermarkTransparency, 0, 0, "solid", false},
    {"watermark-color", "VrWatermarkColor", Syntax::kKeyword, kWatermarkColors, 0, 0, "gray", false},
    {"watermark-font", "VrWatermarkFont", Syntax::kKeyword, kWatermarkFonts, 0, 0, "helvetica-bold", false},
};

// The filter turns page inserts on with an option of its own; the app has
// it follow the page list.
constexpr std::string_view kInsertStateOption = "VrPageinsertState";
// printerOptions puts this before every typed value; for example, box-number 12 becomes
// BoxNumberValue=Custom.12.
constexpr std::string_view kCustomPrefix = "Custom.";

std::optional<int> parseInteger(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading minus but no plus or blanks. A value out of int range sets ec,
  // and trailing text leaves ptr short of end. Example: "45" gives 45, while "45x", "+45" and ""
  // give none.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::span<const VendorAttribute> vendorAttributes() { return kVendorAttributes; }

const VendorAttribute* findVendorAttribute(std::string_view name) {
  // This is a linear search of the constexpr table, so the pointer stays valid for the whole run;
  // an unknown name gives nullptr.
  for (const VendorAttribute& attribute : kVendorAttributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

bool isSupportedValue(const VendorAttribute& attribute, std::string_view value) {
  switch (attribute.syntax) {
    case Syntax::kKeyword:
      // Keywords are matched exactly and case-sensitively against the attribute's own choices.
      return choiceFor(attribute.choices, value).has_value();
    case Syntax::kInteger: {
      std::optional<int> number = parseInteger(value);
      // Example: watermark-angle "-30" lies within -360..360 and is accepted; "400" is not.
      return number && *number >= attribute.lower && *number <= attribute.upper;
    }
    case Syntax::kText:
      // A control character would end the line the value is written on.
      return value.size() <= static_cast<std::size_t>(attribute.upper) &&
             std::none_of(value.begin(), value.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  }
  // Reached only for a syntax value outside the three enumerators.
  return false;
}

std::span<const Choice> mediaSizes() { return kSizes; }
std::span<const Choice> mediaSources() { return kSources; }
std::span<const Choice> mediaTypes() { return kJobPaper; }

std::optional<std::string_view> choiceFor(std::span<const Choice> table, std::string_view keyword) {
  for (const Choice& choice : table) {
    // The returned view points into the constexpr table, not into keyword.
    if (choice.keyword == keyword) return choice.choice;
  }
  return std::nullopt;
}

std::vector<Option> printerOptions(const JobRequest& request) {
  std::vector<Option> options;
  auto add = [&options](std::string_view name, std::string_view value) {
    options.emplace_back(std::string(name), std::string(value));
  };
  // An empty or unknown size, source or type adds no option, so the PPD default stands.
  if (auto size = choiceFor(kSizes, request.mediaSize)) add("PageSize", *size);
  if (auto source = choiceFor(kSources, request.mediaSource)) add("InputSlot", *source);
  if (auto type = choiceFor(kJobPaper, request.mediaType)) add("MediaType", *type);
  // Duplex is always sent: any sides value other than the two two-sided keywords, including an
  // empty or unknown one, gives None.
  if (request.sides == "two-sided-long-edge") {
    add("Duplex", "DuplexNoTumble");
  } else if (request.sides == "two-sided-short-edge") {
    add("Duplex", "DuplexTumble");
  } else {
    add("Duplex", "None");
  }
  for (const auto& [name, value] : request.vendor) {
    const VendorAttribute* attribute = findVendorAttribute(name);
    // Values are checked again here, so an unknown name or unsupported value is dropped rather
    // than passed on; options keep the order of request.vendor.
    if (attribute == nullptr || !isSupportedValue(*attribute, value)) continue;
    switch (attribute->syntax) {
      case Syntax::kKeyword:
        // Dereferencing is valid because isSupportedValue has just found this keyword among the
        // choices.
        add(attribute->option, *choiceFor(attribute->choices, value));
        break;
      case Syntax::kInteger:
        // Zero adds nothing only when the range starts at 0, as with box-number. watermark-angle 0
        // is still sent, and watermark-size cannot be 0.
        if (attribute->lower == 0 && value == "0") break;  // none
        add(attribute->option, std::string(kCustomPrefix) + value);
        break;
      case Syntax::kText:
        if (value.empty()) break;
        add(attribute->option, std::string(kCustomPrefix) + value);
        // A non-empty page list also sends the filter's own switch VrPageinsertState=On; an empty
        // list sends neither.
        if (attribute->option == "VrPageinsertNums") add(kInsertStateOption, "On");
        break;
    }
  }
  return options;
}

std::string encodeOptions(const std::vector<Option>& options) {
  std::string text;
  for (const auto& [name, value] : options) {
    if (!text.empty()) text += ' ';
    text += name;
    text += '=';
    for (char c : value) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\\' || c == '\'' || c == '"') text += '\\';
      text += c;
    }
  }
  return text;
}

std::string_view attributeForOption(std::string_view option) {
  // The switch option is checked first because no vendor attribute lists it; it maps to
  // insert-pages, the attribute that adds it. PageSize and Duplex fall through to empty.
  if (option == kInsertStateOption) return "insert-pages";
  for (const VendorAttribute& attribute : kVendorAttributes) {
    if (attribute.option == option) return attribute.name;
  }
  if (option == "InputSlot") return "media-source";
  if (option == "MediaType") return "media-type";
  return {};
}

}  // namespace velfilter::app
