/*
 * Runs the built filter in a child process whose standard streams are wired to nameless temporary
 * files or pipes, and offers small file and directory helpers for the tests. runVelfilter prepares
 * the input, the output and an error file, then forks. The child applies the environment and the
 * resource limits, then execs the binary. The parent waits for the child and reaps any feeder
 * process, reads back what was captured from offset 0, and closes each descriptor it opened.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velfilter::testing {

namespace {

// The file is unlinked as soon as it exists, so it has no name and vanishes when its last
// descriptor closes; the caller owns that descriptor.
int tempFile() {
  char path[] = "/tmp/velfilter-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(path);
  return fd;
}

std::string readAllFd(int fd) {
  std::string out;
  // Rewinds first because earlier writes (the test's, or the child's through a shared offset)
  // leave the position at the end; a read error stops the loop just like end of file, keeping what
  // was read.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

}  // namespace

RunResult runVelfilter(const std::vector<std::string>& args, std::string_view input,
                       const RunOptions& options) {
  int in = options.stdinPath.empty() ? tempFile() : open(options.stdinPath.c_str(), O_RDONLY);
  if (!input.empty() &&
      ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write test input");
  }
  // Rewinding matters: the child inherits this offset and would otherwise start reading past the
  // input it was just given.
  lseek(in, 0, SEEK_SET);
  pid_t feeder = -1;
  if (options.stdinPipe) {
    int fed[2];
    if (pipe(fed) != 0) throw std::runtime_error("pipe failed");
    // The feeder copies the input into the pipe in 64 KiB blocks and exits 1 on a short write, as
    // happens when the filter has closed its end.
    feeder = fork();
    if (feeder == 0) {
      close(fed[0]);
      char block[65536];
      for (ssize_t got; (got = ::read(in, block, sizeof block)) > 0;) {
        if (::write(fed[1], block, static_cast<std::size_t>(got)) != got) _exit(1);
      }
      _exit(0);
    }
    // The parent drops the write end so the filter sees end of file once the feeder exits, and the
    // pipe's read end replaces the file as the child's input.
    close(fed[1]);
    close(in);
    in = fed[0];
  }
  int out = options.stdoutPath.empty() ? tempFile()
                                       : open(options.stdoutPath.c_str(), O_WRONLY);
  // With the read end closed first, any write by the filter to standard output meets a pipe with
  // no reader.
  if (options.stdoutBrokenPipe) {
    int broken[2];
    if (pipe(broken) != 0) throw std::runtime_error("pipe failed");
    close(broken[0]);
    close(out);
    out = broken[1];
  }
  int err = tempFile();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // These closes come after dup2, so the child starts with descriptor 0 or 1 actually closed
    // rather than still pointing at the file.
    if (options.closeStdin) close(0);
    if (options.closeStdout) close(1);
    for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    if (options.fileSizeLimit > 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memoryLimit > 0 && !kAddressSanitizer) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.memoryLimit);
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("velfilter"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does no PATH search, so the path must be complete; if exec fails the child exits 127.
    execv(options.binary.empty() ? VELFILTER_BINARY : options.binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (feeder > 0) {
    close(in);  // a filter that stopped reading early must not leave the feeder waiting
    in = -1;
    waitpid(feeder, nullptr, 0);
  }
  RunResult result;
  // A death by signal maps to 128 plus the signal number, as shells report it; SIGPIPE (13) gives
  // 141.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Output is read back only when it went to the temporary file; otherwise result.out stays empty.
  if (options.stdoutPath.empty() && !options.stdoutBrokenPipe) result.out = readAllFd(out);
  result.err = readAllFd(err);
  // in is -1 here only when the feeder branch has already closed it.
  if (in >= 0) close(in);
  close(out);
  close(err);
  return result;
}

TempDir::TempDir() {
  char name[] = "/tmp/velfilter-test-dir-XXXXXX";
  // mkdtemp rewrites the X's in place, so name now holds the created directory's path.
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are swallowed so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

int TempDir::entries() const {
  int n = 0;
  // Counts only the top-level entries; nothing inside subdirectories is counted.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++n;
  return n;
}

bool haveTool(std::string_view name) {
  std::string probe = "command -v '" + std::string(name) + "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

int namelessFileWith(std::string_view data) {
  int fd = tempFile();
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("cannot write test file");
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void writeFile(const std::string& path, std::string_view text) {
  // The stream truncates an existing file; a failure to open it is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

std::string sourcePath(std::string_view relative) {
  return std::string(VELFILTER_SOURCE_DIR) + "/" + std::string(relative);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace velfilter::testing
