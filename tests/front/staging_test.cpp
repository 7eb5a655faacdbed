#include "front/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "support/io.h"
#include "test_util.h"

namespace velfilter {
namespace {

TEST(Staging, PageCountFromTail) {
  struct Case {
    std::string tail;
    std::int32_t count;
  };
  const Case kCases[] = {
      {"%%Trailer\n%%Pages: 12\n%%EOF\n", 12},
      {"%%Pages: 1234567\n", 1234567},  // the whole number
      {"%%Pages: 2147483647\n", 2147483647},
      {"%%Pages: 2147483648\n", 0},  // beyond the 32-bit range: no count
      {"%%Pages: (atend)\n", 0},
      {"%%Pages: -3\n", 0},
      // The last that gives a count: the job's trailer, after an embedded
      // figure's own comments.
      {"%%Pages: 1\n%%EndComments\n%%Trailer\n%%EOF\n%%EndDocument\nshowpage\n%%Trailer\n"
       "%%Pages: 9\n%%EOF\n",
       9},
      {"%%Pages: 9\n%%Pages: (atend)\n", 9},
      {"%%Pages:  7 x", 7},
      {"%%Pages:\t5\n", 5},
      {"%%Pages:5\n", 5},
      {"%%Pages:    ", 0},
      {"%%Pages: \n4", 0},  // a number on the next line is not the comment's
      {"no count here", 0},
      {std::string("\0%%Pages: 5\n", 12), 0},  // the window ends at its first NUL
      {"%%pages: 5\n", 0},
      // 256 bytes: the comment must start in the first 255, its number may
      // run into the last byte.
      {std::string(245, ' ') + "%%Pages: 89", 89},
      {std::string(248, ' ') + "%%Pages:", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(pageCountFromTail(c.tail), c.count) << c.tail;
}

TEST(Staging, PageCountFromHeader) {
  struct Case {
    std::string head;
    std::int32_t count;
  };
  const Case kCases[] = {
      {"%!PS-Adobe-3.0\n%%Pages: 7\n%%EndComments\n", 7},
      {"\x1b%-12345X@PJL JOB NAME=\"a\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\r\n"
       "%%Title: x\r%%Pages: 12 0\r\n%%EndComments\r\n",
       12},
      {"%!PS\n%%Pages: 123456\n", 123456},
      {"%!PS\n%%Pages: 4", 4},
      {"%!PS\n%%Pages: (atend)\n%%EndComments\n%%Pages: 5\n", 0},
      {"%!PS\n%%EndComments\n%%Pages: 5\n", 0},  // past the header comments
      {"%!PS\n%%BeginProlog\n%%Pages: 5\n", 0},
      {"%!PS\nx %%Pages: 5\n", 0},  // a comment starts its line
      {"", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(pageCountFromHeader(c.head), c.count) << c.head;
}

// Stages job, arriving on a pipe (else from a file), and returns (staged
// bytes, page count).
std::pair<std::string, std::int32_t> stage(const std::string& job, bool fromPipe,
                                           CommentLineMap* commentLines = nullptr) {
  int in[2];
  if (fromPipe) {
    EXPECT_EQ(pipe(in), 0);
    fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  } else {
    char path[] = "/tmp/velfilter-stage-XXXXXX";
    in[1] = mkstemp(path);
    in[0] = open(path, O_RDONLY);
    unlink(path);
  }
  // A job larger than the pipe is written while it is staged; a file is
  // written whole first.
  std::thread writer([&] {
    EXPECT_EQ(writeAll(in[1], job.data(), job.size()), job.size());
    close(in[1]);
  });
  if (!fromPipe) writer.join();
  TemporaryFileManager files;
  int fd = -1;
  EXPECT_TRUE(files.newTemporaryFile(&fd).isOk());
  std::int32_t pages = -1;
  EXPECT_TRUE(dumpRawPrintableIntoTempFile(in[0], fd, &pages, commentLines).isOk());
  if (writer.joinable()) writer.join();
  close(in[0]);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  std::string staged(job.size() + 1, '?');
  EXPECT_EQ(read(fd, staged.data(), staged.size()), static_cast<ssize_t>(job.size()));
  staged.resize(job.size());
  return {staged, pages};
}

// Whether two maps of job agree on every block.
void expectSameMap(const CommentLineMap& map, const std::string& job, const char* what) {
  CommentLineMap reference;
  reference.note(job, 0);
  EXPECT_EQ(map.noted(), job.size()) << what;
  constexpr std::uint64_t kBlock = CommentLineMap::kBlockSize;
  for (std::uint64_t at = 0; at < job.size(); at += kBlock) {
    const std::uint64_t end = std::min<std::uint64_t>(at + kBlock, job.size());
    ASSERT_EQ(map.quiet(at, end), reference.quiet(at, end)) << what << " at " << at;
  }
}

TEST(Staging, CopiesTheJobAndReadsTheTail) {
  std::string body(5000, 'x');
  // Comment lines here and there, after LF and after CR, in 2 MiB and more.
  std::string paged = "%!PS\n";
  for (int page = 1; paged.size() < (2u << 20); ++page) {
    paged += "%%Page: " + std::to_string(page) + (page % 3 == 0 ? "\r" : "\n");
    paged += std::string(static_cast<std::size_t>(page % 9000), 'p') + " 5% (%%x)\n";
  }
  struct Case {
    std::string job;
    std::int32_t pages;
  };
  const Case kCases[] = {
      {body + "%%Trailer\n%%Pages: 7\n%%EOF\n", 7},
      {"%!PS\n%%Pages: 7\n%%EndComments\n" + body, 7},  // only in the header
      {"%!PS\n%%Pages: 2\n%%EndComments\n" + body + "%%Trailer\n%%Pages: 3\n%%EOF\n", 3},
      {"%!PS\n%%Pages: (atend)\n%%EndComments\n" + body, 0},
      {"%%Pages: 4\n", 4},  // shorter than the tail
      {"", 0},
      // Larger than the blocks the staging file takes ahead, several times.
      {std::string(20 << 20, 'y') + "%%Trailer\n%%Pages: 9\n%%EOF\n", 9},
      {paged + "%%Trailer\n%%Pages: 12\n", 12},
  };
  // From a pipe the bytes move inside the kernel, from a file (or with the
  // kernel copies off) by read and write.
  for (bool kernelCopies : {true, false}) {
    allowKernelCopies(kernelCopies);
    for (bool fromPipe : {true, false}) {
      for (const Case& c : kCases) {
        CommentLineMap commentLines;
        auto [staged, pages] = stage(c.job, fromPipe, &commentLines);
        EXPECT_EQ(staged, c.job);
        expectSameMap(commentLines, c.job, fromPipe ? "pipe" : "file");
        EXPECT_EQ(pages, c.pages) << c.job.substr(c.job.size() > 30 ? c.job.size() - 30 : 0);
      }
    }
  }
  allowKernelCopies(true);
}

// A staging file that takes writes but no splice (one opened to append):
// the bytes already moved out of the input pipe are written from the relay,
// and the rest is read and written.
TEST(Staging, BytesTheFileWillNotTakeBySpliceAreWritten) {
  std::string job = "%!PS\n";
  for (int i = 0; i < 20000; ++i) {
    job += (i % 7 == 0 ? "%%Page: x\n" + std::string(150, 'z') : std::string(151, 'z')) + "\n";
  }
  job += "%%Trailer\n%%Pages: 2\n%%EOF\n";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  std::thread writer([&] {
    EXPECT_EQ(writeAll(in[1], job.data(), job.size()), job.size());
    close(in[1]);
  });
  int fd = testing::namelessFileWith("");
  ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);
  std::int32_t pages = -1;
  CommentLineMap commentLines;
  EXPECT_TRUE(dumpRawPrintableIntoTempFile(in[0], fd, &pages, &commentLines).isOk());
  writer.join();
  expectSameMap(commentLines, job, "appended");
  close(in[0]);
  EXPECT_EQ(pages, 2);
  std::string staged(job.size() + 1, '?');
  EXPECT_EQ(pread(fd, staged.data(), staged.size(), 0), static_cast<ssize_t>(job.size()));
  staged.resize(job.size());
  EXPECT_TRUE(staged == job);
  close(fd);
}

// A job file that is a regular file is read where it lies: no staging file
// (none could be made here), its page count from its own tail or header.
// Anything else named, a FIFO say, and standard input are staged.
TEST(Staging, RegularJobFileIsReadInPlace) {
  testing::TempDir dir;
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  const std::string job = "%!PS\n%%Pages: (atend)\n%%EndComments\n" + std::string(5000, 'x') +
                          "%%Trailer\n%%Pages: 7\n%%EOF\n";
  testing::writeFile(dir.file("job.ps"), job);
  int named = open(dir.file("job.ps").c_str(), O_RDONLY);
  char skipped[10];
  ASSERT_EQ(read(named, skipped, sizeof skipped), 10);  // a position not at the start
  setenv("TMPDIR", "/nonexistent-velfilter-dir", 1);
  {
    TemporaryFileManager files;
    int jobFd = -1;
    std::int32_t pages = -1;
    ASSERT_TRUE(openJobForReading(named, true, &files, &jobFd, &pages).isOk());
    EXPECT_EQ(jobFd, named);
    EXPECT_EQ(pages, 7);
    EXPECT_EQ(lseek(jobFd, 0, SEEK_CUR), 0);

    // The same file as standard input is staged: here, where no staging file
    // can be made, that fails.
    Status staged = openJobForReading(named, false, &files, &jobFd, &pages);
    EXPECT_EQ(staged.message(), "cannot create staging file: No such file or directory");
  }
  close(named);

  setenv("TMPDIR", dir.path().c_str(), 1);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::thread writer([&] { testing::writeFile(dir.file("fifo"), job); });
  int fifo = open(dir.file("fifo").c_str(), O_RDONLY);
  {
    TemporaryFileManager files;
    int jobFd = -1;
    std::int32_t pages = -1;
    ASSERT_TRUE(openJobForReading(fifo, true, &files, &jobFd, &pages).isOk());
    EXPECT_NE(jobFd, fifo);
    EXPECT_EQ(pages, 7);
    std::string staged(job.size() + 1, '?');
    EXPECT_EQ(read(jobFd, staged.data(), staged.size()), static_cast<ssize_t>(job.size()));
    staged.resize(job.size());
    EXPECT_EQ(staged, job);
  }
  writer.join();
  close(fifo);
  if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
}

// The staging file never has a name: with unnamed files there is none to
// leave behind, and the named fallback is unlinked at once.
TEST(Staging, StagingFileHasNoName) {
  testing::TempDir dir;
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  {
    TemporaryFileManager files;
    int fd = -1;
    ASSERT_TRUE(files.newTemporaryFile(&fd).isOk());
    EXPECT_EQ(dir.entries(), 0);
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_nlink, 0u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#ifdef O_TMPFILE
    int probe = open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe >= 0) {
      close(probe);
      // Made unnamed, not named and then unlinked: its path never held the template.
      char link[512] = {};
      std::string self = "/proc/self/fd/" + std::to_string(fd);
      ASSERT_GT(readlink(self.c_str(), link, sizeof link - 1), 0);
      EXPECT_EQ(std::string_view(link).find(kStagingFileTemplate.substr(0, 20)), std::string_view::npos)
          << link;
    }
#endif
  }
  if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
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
