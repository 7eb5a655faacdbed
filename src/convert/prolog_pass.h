// convertProlog: the job's prolog, with the page-end hook of the watermark.
//
// Reads: the reader from its current line (where the header pass stopped),
// the settings, nup. Writes: the lines up to and including "%%EndProlog",
// every one of them, in order; with watermarking on, a page-end procedure of
// one of three known shapes is hooked so that every page end draws the
// watermark, and a prolog with none of them gets the general page-end hook
// before its "%%EndProlog". Returns printerComposesNup: true when the prolog
// has a page end of the "/endp" or "/pgrs" shape (the printer composes the
// sheets), watermark or not. Leaves the reader on the line after
// "%%EndProlog", not yet written.
#pragma once

#include <cstdint>

#include "convert/job_settings.h"
#include "convert/job_stream.h"

namespace velfilter {

bool convertProlog(JobStream& job, const JobSettings& settings, std::int32_t nup);

}  // namespace velfilter
