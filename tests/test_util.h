// Helpers shared by the tests: in-memory sources and sinks, and a runner
// for the built filter binary.
#pragma once

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/io.h"

namespace velfilter::testing {

/// A source over a string; optionally fails with EIO once `failAt` bytes
/// have been read.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t failAt = std::string::npos)
      : data_(std::move(data)), failAt_(failAt) {}
  long read(char* dst, std::size_t n) override {
    if (pos_ >= failAt_) {
      errno = EIO;
      return -1;
    }
    std::size_t limit = failAt_ < data_.size() ? failAt_ : data_.size();
    std::size_t take = pos_ < limit ? std::min(n, limit - pos_) : 0;
    std::memcpy(dst, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  /// Fails with EIO when failReadAt is set; the failAt limit does not apply.
  long readAt(std::uint64_t offset, char* dst, std::size_t n) override {
    if (failReadAt) {
      errno = EIO;
      return -1;
    }
    if (offset >= data_.size()) return 0;
    std::size_t take = std::min(n, data_.size() - static_cast<std::size_t>(offset));
    std::memcpy(dst, data_.data() + offset, take);
    return static_cast<long>(take);
  }

  bool failReadAt = false;

 private:
  std::string data_;
  std::size_t failAt_;
  std::size_t pos_ = 0;
};

/// A sink that records writes; the writes numbered in failWrites (from 0)
/// fail with ENOSPC after taking `partial` bytes.
class StringSink : public ByteSink {
 public:
  std::size_t write(const char* data, std::size_t n) override {
    std::size_t index = writes.size();
    bool fail = std::find(failWrites.begin(), failWrites.end(), index) != failWrites.end();
    std::size_t take = fail ? std::min(partial, n) : n;
    writes.emplace_back(data, take);
    text.append(data, take);
    if (fail) errno = ENOSPC;
    return take;
  }

  std::string text;
  std::vector<std::string> writes;
  std::vector<std::size_t> failWrites;
  std::size_t partial = 0;
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// True when the tests and the filter are built with AddressSanitizer, whose
/// reserved shadow memory no address-space limit can hold.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// The built filter, and the same filter with the io layer's kernel copies
/// off (the path a system or a descriptor that refuses them takes): tests of
/// how bytes travel run both.
inline constexpr const char* kFilterBinaries[] = {VELFILTER_BINARY,
                                                  VELFILTER_KERNEL_COPIES_OFF_BINARY};

struct RunOptions {
  /// The filter binary to run (one of kFilterBinaries); empty: the filter.
  std::string binary;
  /// Standard input is a pipe that a separate process fills with the input
  /// (or the stdinPath file), instead of a file.
  bool stdinPipe = false;
  /// Environment entries "NAME=value" set for the child (added to ours).
  std::vector<std::string> env;
  /// Redirect standard output to this path instead of capturing it.
  std::string stdoutPath;
  /// Standard input from this file instead of the input text, so that a
  /// large job need not be in the test's memory.
  std::string stdinPath;
  /// Start the child with standard input or output closed.
  bool closeStdin = false;
  bool closeStdout = false;
  /// RLIMIT_FSIZE for the child, when not 0.
  long fileSizeLimit = 0;
  /// RLIMIT_AS for the child in bytes, when not 0; not set under
  /// AddressSanitizer, whose shadow memory no such limit can hold.
  long memoryLimit = 0;
  /// Standard output is a pipe whose reading end is already closed.
  bool stdoutBrokenPipe = false;
};

/// Runs the built velfilter with args (argv[1] on) and input on standard input.
RunResult runVelfilter(const std::vector<std::string>& args, std::string_view input,
                       const RunOptions& options = {});

/// A new, empty directory under /tmp, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  /// Number of entries in the directory.
  int entries() const;

 private:
  std::string path_;
};

/// True when a command of that name is on the PATH.
bool haveTool(std::string_view name);

/// A descriptor on a new file without a name holding data, positioned at 0.
int namelessFileWith(std::string_view data);

/// Writes text to path, replacing the file.
void writeFile(const std::string& path, std::string_view text);

/// Path of the repository's source tree.
std::string sourcePath(std::string_view relative);

/// Whole file contents.
std::string readFile(const std::string& path);

}  // namespace velfilter::testing
