#include "front/staging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "test_util.h"

namespace velfilter {
namespace {

TEST(Staging, PageCountFromTail) {
  struct Case {
    std::string window;
    std::int32_t count;
  };
  const Case kCases[] = {
      {"%%Trailer\n%%Pages: 12\n%%EOF\n", 12},
      {"%%Pages: (atend)\n", 0},
      {"%%Pages: 1234567\n", 12345},
      {"%%Pages: 3\n%%Pages: 9\n", 3},
      {"%%Pages:  7 x", 7},
      {"%%Pages:    ", 0},
      {"%%Pages: \n4", 4},
      {"no count here", 0},
      {std::string("\0%%Pages: 5\n", 12), 0},  // the window ends at its first NUL
      {"%%pages: 5\n", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(pageCountFromTail(c.window), c.count) << c.window;
}

// Stages job and returns (staged bytes, page count).
std::pair<std::string, std::int32_t> stage(const std::string& job) {
  int in[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(write(in[1], job.data(), job.size()), static_cast<ssize_t>(job.size()));
  close(in[1]);
  TemporaryFileManager files;
  int fd = -1;
  EXPECT_TRUE(files.newTemporaryFile(&fd).isOk());
  std::int32_t pages = -1;
  EXPECT_TRUE(dumpRawPrintableIntoTempFile(in[0], fd, &pages).isOk());
  close(in[0]);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  std::string staged(job.size() + 1, '?');
  EXPECT_EQ(read(fd, staged.data(), staged.size()), static_cast<ssize_t>(job.size()));
  staged.resize(job.size());
  return {staged, pages};
}

TEST(Staging, CopiesTheJobAndReadsTheTail) {
  std::string body(5000, 'x');
  struct Case {
    std::string job;
    std::int32_t pages;
  };
  const Case kCases[] = {
      {body + "%%Trailer\n%%Pages: 7\n%%EOF\n", 7},
      {"%!PS\n%%Pages: 7\n" + body, 0},  // only in the header
      {"%%Pages: 4\n", 4},               // shorter than the window
      {"", 0},
      // Exactly 256 bytes: the window is bytes 0 to 254, so the count at the
      // very end loses its last digit.
      {std::string(245, ' ') + "%%Pages: 89", 8},
  };
  for (const Case& c : kCases) {
    auto [staged, pages] = stage(c.job);
    EXPECT_EQ(staged, c.job);
    EXPECT_EQ(pages, c.pages) << c.job.substr(c.job.size() > 30 ? c.job.size() - 30 : 0);
  }
}

TEST(Staging, TemporaryDirectory) {
  struct Case {
    const char* tmpdir;
    std::string_view dir;
  };
  const Case kCases[] = {{nullptr, "/tmp/"}, {"", "/tmp/"}, {"relative/dir", "/tmp/"},
                         {"/var/spool/tmp", "/var/spool/tmp/"}, {"/x/", "/x/"}};
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  for (const Case& c : kCases) {
    if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1); else unsetenv("TMPDIR");
    EXPECT_EQ(TemporaryFileManager::temporaryDirectory(), c.dir);
  }
  if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(Staging, FailsWhenTheDirectoryIsMissing) {
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  setenv("TMPDIR", "/nonexistent-velfilter-dir", 1);
  TemporaryFileManager files;
  int fd = -1;
  Status status = files.newTemporaryFile(&fd);
  EXPECT_EQ(status.message(), "cannot create staging file: No such file or directory");
  if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace velfilter
