// Names as they go into the job: backslash escapes and kana composition.
#include <gtest/gtest.h>

#include "convert/job_info.h"

namespace velfilter {
namespace {

TEST(LoadJobInfo, CleanNames) {
  struct Case {
    std::string_view name;
    std::int32_t minor;
    std::string_view cleaned;
  };
  const Case kCases[] = {
      {"My\\ Report", 0, "My Report"},
      {"a\\\\b", 0, "a\\b"},
      {"\\a\\b\\c", 0, "abc"},
      {"end\\", 0, "end"},  // a lone backslash at the end is dropped
      {"\\\xC3\xA9t\xC3\xA9", 0, "\xC3\xA9t\xC3\xA9"},
      {"\u304B\u3099", 4, "\u304C"},
      {"\u304B\u3099", 5, "\u304B\u3099"},
      {"", 0, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(cleanName(c.name, c.minor), c.cleaned) << c.name;
}

}  // namespace
}  // namespace velfilter
