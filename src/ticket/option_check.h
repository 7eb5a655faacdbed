// Option check: which options carry a value the filter reads but cannot use,
// and which it understands but cannot carry out as asked.
//
// A value that is none of the forms the converter understands (a cover mode
// that is no sum of cover bits, a page list with text in it, a storage mode
// in the wrong letter case) changes nothing in the job: the converter reads
// it as "off" or as the default. Options the PPD keeps apart, given together
// anyway, are carried out in part. The front end writes a warning for each,
// so that the user learns why the job printed as it did; the job itself is
// converted exactly as without the check.
//
// The ticket is read as the converter reads it: after normalizeTextOptions,
// so a typed "Custom.3,5" is "3,5" and a text option's "None" is no value.
// Unset options (empty values) are never reported. Only names and fixed
// texts come back, never values: a value may be a password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ticket/ticket_variables.h"

namespace velfilter {

/// The names of the set options whose values are ignored, each once, in the
/// ticket's order.
std::vector<std::string_view> ignoredOptions(const TicketVariables& ticket);

/// An option the converter understands but cannot carry out as asked: its
/// name, and what the job gets instead.
struct OptionNote {
  std::string_view name;
  std::string text;
};

/// The options understood but not carried out as asked, as the converter
/// reads them (a value that is not understood is off here):
/// - transparency interleaving with a back cover (cover bits 4 or 8, the
///   blank back cover 32, or a front cover with the back-cover button 2) or
///   with inserted sheets: the publishing pass places covers and inserts
///   first and never comes back to the pages they passed, so the job gets no
///   interleaves (after a front cover alone, the body pages get theirs);
/// - cover modes that mix the blank covers (16, 32) with other cover bits:
///   the blank front cover is also the cover before page 1, 16 takes the
///   place of 32's back cover, and 32 makes the back cover's first sheet
///   blank.
/// At most one note per option, in the ticket's order. Jobs of one or two
/// pages, which lose covers they have no pages for, may get interleaves
/// after all.
std::vector<OptionNote> optionsNotAsAsked(const TicketVariables& ticket);

}  // namespace velfilter
