// A read-only view of a file the filter owns (the staged job), mapped one
// window at a time: its bytes are read where the kernel keeps them, without
// a copy into the filter's memory, and only the pages of at most two windows
// are resident at once, whatever the file's size.
//
// Only a file nobody else can shorten may be viewed so: reading a mapped page
// past a file's new end kills the process instead of failing a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velfilter {

class MappedWindows {
 public:
  /// The window the view maps at once; the window before stays mapped too.
  static constexpr std::size_t kWindowSize = 128 * 1024;

  /// REQUIRES: fd is a regular file of `size` bytes that stays unchanged
  /// while it is viewed; it outlives the view.
  MappedWindows(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~MappedWindows();
  MappedWindows(const MappedWindows&) = delete;
  MappedWindows& operator=(const MappedWindows&) = delete;

  std::uint64_t size() const { return size_; }

  /// The file's bytes from `offset` on, n of them (fewer at the file's end;
  /// n at most kWindowSize / 2). They stay valid until the call after next.
  /// None when the system cannot map them (errno set): read them instead.
  std::optional<std::string_view> view(std::uint64_t offset, std::size_t n);

 private:
  struct Window {
    const char* bytes = nullptr;
    std::uint64_t start = 0;  // file offset of bytes[0], page-aligned
    std::size_t length = 0;
  };
  void unmap(Window& window);

  int fd_;
  std::uint64_t size_;
  Window current_;
  Window before_;
};

}  // namespace velfilter
