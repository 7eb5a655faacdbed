// The watermark a user asks for in the job's options (text, size, angle,
// style, layout, screen, colour, font), read once from the ticket and
// written as PostScript definitions of the watermark variables.
//
// Nothing from outside reaches the PostScript unchecked: the text goes in as
// an escaped string literal, size and angle only as numbers that passed a
// strict check, every other value only as the text of a fixed table row. A
// value that is none of an option's choices (or no number in range) is
// ignored: the default stands and the option's name is listed in `ignored`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ticket/ticket_variables.h"

namespace velfilter {

struct WatermarkOptions {
  /// The text to draw, at most kMaxWatermarkText bytes; empty: the user
  /// asked for no text and no definitions are written.
  std::string text;
  double size = 72;   // points
  double angle = 45;  // degrees counter-clockwise
  // The rest as PostScript, each from its option's table of choices.
  std::string_view type;         // WMTYPE: "0" filled, "1" outlined
  std::string_view flag;         // WMFLAG: "1" one mark at the centre, "2" repeated
  std::string_view transparent;  // WMTRANSPARENT: "false" plain colour, "true" screened
  std::string_view color;        // WMCOLOR components
  std::string_view font;         // WMFONT name
  /// Names of the options whose values were not understood.
  std::vector<std::string_view> ignored;
};

/// Longer texts are cut (at a character boundary): a PostScript string
/// holds at most 65535 bytes, and a mark longer than this fits no sheet.
inline constexpr std::size_t kMaxWatermarkText = 255;

/// Reads the watermark options from the ticket (after its text options
/// were normalized: "Custom." taken off, "None" made empty).
WatermarkOptions readWatermarkOptions(const TicketVariables& ticket);

/// The definitions of the watermark variables for these options, one per
/// line; empty when there is no text.
std::string watermarkSettings(const WatermarkOptions& options);

}  // namespace velfilter
