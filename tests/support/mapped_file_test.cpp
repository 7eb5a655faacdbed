// MappedWindows: views of a file, window by window.
#include "support/mapped_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/io.h"
#include "test_util.h"

namespace velfilter::testing {
namespace {

// Three and a half windows of bytes that tell every offset apart.
std::string numberedBytes() {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 3 * MappedWindows::kWindowSize + 100000; ++i) {
    bytes += std::to_string(i) + "\n";
  }
  return bytes;
}

TEST(MappedWindows, ViewsEveryStretchAndKeepsTheOneBefore) {
  const std::string bytes = numberedBytes();
  int fd = namelessFileWith(bytes);
  MappedWindows file(fd, bytes.size());
  // Steps of 4096 from an odd start cross each window's end inside a view.
  std::string_view before;
  std::uint64_t beforeAt = 0;
  for (std::uint64_t at = 777; at < bytes.size(); at += 4096) {
    std::optional<std::string_view> view = file.view(at, 4096);
    ASSERT_TRUE(view.has_value()) << at;
    ASSERT_EQ(*view, std::string_view(bytes).substr(at, 4096)) << at;
    if (!before.empty()) {
      ASSERT_EQ(before, std::string_view(bytes).substr(beforeAt, 4096)) << beforeAt;
    }
    before = *view;
    beforeAt = at;
  }
  // Back to the start, and at the end: fewer bytes, then none.
  EXPECT_EQ(file.view(0, 10).value(), bytes.substr(0, 10));
  EXPECT_EQ(file.view(bytes.size() - 3, 4096).value(), bytes.substr(bytes.size() - 3));
  EXPECT_EQ(file.view(bytes.size(), 4096).value(), "");
  close(fd);
}

// Where the system cannot map, a new window is refused; the caller reads.
TEST(MappedWindows, RefusedWhereTheSystemCannotMap) {
  const std::string bytes = numberedBytes();
  int fd = namelessFileWith(bytes);
  {
    MappedWindows file(fd, bytes.size());
    ASSERT_TRUE(file.view(0, 4096).has_value());
    allowKernelCopies(false);
    EXPECT_TRUE(file.view(4096, 4096).has_value());  // inside the window mapped already
    EXPECT_FALSE(file.view(2 * MappedWindows::kWindowSize, 4096).has_value());
    allowKernelCopies(true);
  }
  int closed = dup(fd);
  close(closed);
  MappedWindows gone(closed, bytes.size());
  EXPECT_FALSE(gone.view(0, 4096).has_value());
  close(fd);
}

}  // namespace
}  // namespace velfilter::testing
