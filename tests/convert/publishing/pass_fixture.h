// Shared by the publishing tests: small page streams and a way to run the
// publishing pass over one with chosen settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "test_util.h"

namespace velfilter::testing {

/// Settings the earlier passes would have left; publishing off by default.
struct PassSettings {
  std::int32_t covermodeCode = 0;
  std::int32_t covermodeButtonState = 0;
  std::int32_t pageinsertCode = -1;
  const char* pageinsertValue = nullptr;  // the page list; none when null
  std::int32_t transparencyinterleavingCode = 0;
  std::int32_t nup = 1;
  bool printerComposesNup = false;
  bool duplexFlag = false;
  std::uint32_t pageCount = 0;
  std::string jobMediaStr = "CV\n";
  std::string backCoverStr = "BC\n";
  std::string insertMediaStr = "PI\n";
  std::string interleafMediaStr = "TI\n";
};

inline void applySettings(PrintableDataConverter& c, const PassSettings& s) {
  JobSettings& settings = c.settings;
  settings.covermodeCode = s.covermodeCode;
  settings.covermodeButtonState = s.covermodeButtonState;
  settings.pageinsertCode = s.pageinsertCode;
  if (s.pageinsertValue != nullptr) {
    settings.pageinsertValue = s.pageinsertValue;
  } else {
    settings.pageinsertValue.reset();
  }
  settings.transparencyinterleavingCode = s.transparencyinterleavingCode;
  c.layout.nup = s.nup;
  c.layout.printerComposesNup = s.printerComposesNup;
  c.layout.originalPageCount = s.pageCount;
  // The plan as the setup section left it: the mode as set here.
  c.coverPlan = CoverPlan(s.covermodeCode, s.covermodeButtonState, s.pageCount);
  c.setup.duplexFlag = s.duplexFlag;
  c.setup.covers.jobMediaStr = s.jobMediaStr;
  c.setup.covers.backCoverStr = s.backCoverStr;
  c.setup.insertMediaStr = s.insertMediaStr;
  c.setup.interleafMediaStr = s.interleafMediaStr;
}

struct PassRun {
  std::string out;
  std::vector<std::string> writes;  // one per chunk
  std::int32_t covermodeCodeAfter = 0;
};

/// Runs the publishing pass over stream, the page stream from its first byte.
inline PassRun runPass(const PassSettings& s, const std::string& stream) {
  StringSource source(stream);
  StringSink sink;
  PrintableDataConverter c(&source, &sink, JobContext{});
  applySettings(c, s);
  c.processPublishingFuncs("");
  c.flushWriteBuffer();
  return PassRun{sink.text, sink.writes, c.coverPlan.covermodeCode()};
}

/// The text of page i of a fixture job, from its page comment on.
inline std::string page(int i) {
  return "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n(page " +
         std::to_string(i) + ") show\nshowpage\n";
}

inline const std::string kTrailer = "%%Trailer\n%%EOF\n";

/// Where a text goes: before page `beforePage`'s comment, or before the
/// trailer when beforePage is 0.
struct Placement {
  int beforePage;
  std::string text;
};

/// Pages 1..n and the trailer, with each placed text right before its page
/// (texts at one place in the order given).
inline std::string assemble(int n, const std::vector<Placement>& placed,
                            const std::function<std::string(int)>& pageText = page) {
  auto textsAt = [&](int where) {
    std::string texts;
    for (const Placement& p : placed) {
      if (p.beforePage == where) texts += p.text;
    }
    return texts;
  };
  std::string job;
  for (int i = 1; i <= n; ++i) job += textsAt(i) + pageText(i);
  return job + textsAt(0) + kTrailer;
}

}  // namespace velfilter::testing
