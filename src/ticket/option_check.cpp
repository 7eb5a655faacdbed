#include "ticket/option_check.h"

#include <optional>
#include <string>
#include <utility>

#include "support/text_helpers.h"

namespace velfilter {

namespace {

enum class Form {
  kChoice,    // one of the '|'-separated choices, exactly
  kNumber,    // a number in [low, high] as the converter reads numbers, or
              // one of the choices (the PPD's "None")
  kPageList,  // ascending page numbers the first insert can take
};

struct Rule {
  std::string_view name;
  Form form;
  std::string_view choices;
  std::int32_t low = 0;
  std::int32_t high = 0;
};

constexpr std::int32_t kAnyLow = kNoNumberLow + 1;
constexpr std::int32_t kAnyHigh = kNoNumberHigh - 1;

// The options whose values the converter interprets. Free texts (names,
// codes, passwords) are taken as they are and so are never ignored; the
// length options and InputSlot's name are not interpreted by the filter.
constexpr Rule kRules[] = {
    {ticket::kWatermarkState, Form::kChoice, "On|Off"},
    {ticket::kCoverModeValue, Form::kNumber, "None", 0, kHighestCoverMode},
    {ticket::kCovermodeRadioButtonState, Form::kNumber, "", 1, 2},
    {ticket::kTransparencyinterleavingValue, Form::kNumber, "None", 0, kHighestInterleaveCode},
    {ticket::kPageinsertState, Form::kChoice, "On|Off"},
    {ticket::kPageinsertValue, Form::kNumber, "", 0, kHighestPageInsertCode},
    {ticket::kPageinsertNums, Form::kPageList, ""},
    {ticket::kBoxNumberValue, Form::kNumber, "", 0, kAnyHigh},
    {ticket::kCollate, Form::kChoice,
     "PrnDef|On|None|QuickCopy|ProofHold|JobStorage|PrivatePrint|CustomBox|Default"},
    {ticket::kDuplexing, Form::kNumber, "", kAnyLow, kAnyHigh},
    {ticket::kNumberUp, Form::kNumber, "", kAnyLow, kAnyHigh},
    {ticket::kLayoutRows, Form::kNumber, "", kAnyLow, kAnyHigh},
    {ticket::kLayoutColumns, Form::kNumber, "", kAnyLow, kAnyHigh},
};

bool isOneOf(std::string_view value, std::string_view choices) {
  while (!choices.empty()) {
    const std::size_t bar = choices.find('|');
    if (choices.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) break;
    choices.remove_prefix(bar + 1);
  }
  return false;
}

bool isNumberIn(std::string_view value, const Rule& rule) {
  if (isOneOf(value, rule.choices)) return true;
  std::optional<std::int32_t> number = leadingNumber(value);
  return number && *number >= rule.low && *number <= rule.high;
}

// The inserts wait for the first listed page and take the list in order: a
// page before the first one an insert can go to (page 2, page 3 when the
// front cover carries two pages), or one not above the page before it, holds
// up the rest of the list.
bool isPageList(std::string_view list, const TicketVariables& ticket) {
  constexpr std::int32_t kBothFrontBits = 1 | 2;
  std::optional<std::int32_t> coverMode = leadingNumber(ticket.value(ticket::kCoverModeValue));
  std::int32_t previous = 1;
  if (coverMode && *coverMode >= 0 && *coverMode <= kHighestCoverMode &&
      (*coverMode & kBothFrontBits) == kBothFrontBits) {
    previous = 2;
  }
  const std::vector<std::string_view> entries = pageListEntries(list);
  for (std::string_view entry : entries) {
    std::optional<std::int32_t> page = leadingNumber(entry);
    if (!page || *page <= previous) return false;
    previous = *page;
  }
  return !entries.empty();
}

bool isUsable(const Rule& rule, std::string_view value, const TicketVariables& ticket) {
  switch (rule.form) {
    case Form::kChoice: return isOneOf(value, rule.choices);
    case Form::kNumber: return isNumberIn(value, rule);
    case Form::kPageList: return isPageList(value, ticket);
  }
  return false;
}

// The codes as the converter reads them: the number the value begins with
// (0 without one), off (none) when beyond the codes the option knows.
std::optional<std::int32_t> codeAsRead(const TicketVariables& ticket, std::string_view name,
                                       std::int32_t highest) {
  const std::int32_t code = integerValue(ticket.value(name));
  if (code < 0 || code > highest) return std::nullopt;
  return code;
}

// Cover mode bits: pages on the front cover, on the back cover, and the
// blank covers.
constexpr std::int32_t kFrontPageBits = 1 | 2;
constexpr std::int32_t kBackPageBits = 4 | 8;
constexpr std::int32_t kBackWithPage = 8;
constexpr std::int32_t kBlankFront = 16;
constexpr std::int32_t kBlankFrontAndBack = 32;
constexpr std::int32_t kBlankBits = kBlankFront | kBlankFrontAndBack;

// What a cover mode that mixes the blank covers with other bits gives
// instead of the sum of its bits; empty when it gives the sum. The blank
// front cover is the front cover's text made blank, written after the setup
// section and again where the front cover's pages begin; 16 is settled
// before 32, which then never gets its back cover after the last page; 32
// makes the back cover's text blank, so the back cover's pages come after a
// blank sheet, and the back cover after the last page is looked for only in
// the blocks of the job after the one where the back cover's pages begin.
std::string coverMixNote(std::int32_t mode) {
  if ((mode & kBlankBits) == 0) return "";
  std::vector<std::string_view> clauses;
  if ((mode & kFrontPageBits) != 0) clauses.push_back("two blank front covers, then page 1 on cover paper");
  if ((mode & kBlankBits) == kBlankBits) clauses.push_back("no blank back cover after the last page");
  if ((mode & kBlankFrontAndBack) != 0 && (mode & kBackWithPage) != 0) {
    clauses.push_back("a blank cover sheet before the back cover's pages");
  }
  if ((mode & kBlankBits) == kBlankFrontAndBack && (mode & kBackPageBits) != 0) {
    clauses.push_back(
        "no blank back cover after the last page when the trailer is in the same 4096-byte block "
        "of the job as the back cover's first page");
  }
  if (clauses.empty()) return "";
  std::string note = "blank covers mixed with other covers:";
  const char* separator = " ";
  for (std::string_view clause : clauses) {
    note.append(separator).append(clause);
    separator = "; ";
  }
  return note;
}

}  // namespace

std::vector<OptionNote> optionsNotAsAsked(const TicketVariables& ticket) {
  std::vector<OptionNote> notes;
  const std::int32_t coverMode =
      codeAsRead(ticket, ticket::kCoverModeValue, kHighestCoverMode).value_or(0);
  if (std::string note = coverMixNote(coverMode); !note.empty()) {
    notes.push_back({ticket::kCoverModeValue, std::move(note)});
  }
  const std::int32_t interleave =
      codeAsRead(ticket, ticket::kTransparencyinterleavingValue, kHighestInterleaveCode).value_or(0);
  const bool inserts = ticket.value(ticket::kPageinsertState) == "On" &&
                       codeAsRead(ticket, ticket::kPageinsertValue, kHighestPageInsertCode);
  // Interleaving takes over where the front cover ends; a back cover (its
  // pages, or the blank one after the last page) holds the pass to the end.
  const bool button2 = ticket.value(ticket::kCovermodeRadioButtonState) == "2";
  const bool backCover =
      (coverMode & (kBackPageBits | kBlankFrontAndBack)) != 0 ||
      (button2 && (coverMode & kFrontPageBits) != 0 && (coverMode & kBlankFront) == 0);
  if (interleave != 0 && (backCover || inserts)) {
    notes.push_back({ticket::kTransparencyinterleavingValue,
                     "not printed with back covers or inserted sheets: the job gets no interleaves"});
  }
  return notes;
}

std::vector<std::string_view> ignoredOptions(const TicketVariables& ticket) {
  std::vector<std::string_view> ignored;
  for (const Rule& rule : kRules) {
    const std::string& value = ticket.value(rule.name);
    if (!value.empty() && !isUsable(rule, value, ticket)) ignored.push_back(rule.name);
  }
  return ignored;
}

}  // namespace velfilter
