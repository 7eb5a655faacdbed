/*
 * Serves slices of a file straight from mappings, one window at a time. view() returns a slice of
 * the current window when the range lies inside it. Otherwise it maps a new page-aligned window
 * and keeps the previous window mapped, so the slice handed out by the call before stays valid.
 * The destructor unmaps both windows.
 */
#include "support/mapped_file.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include "support/io.h"

namespace velfilter {

MappedWindows::~MappedWindows() {
  unmap(current_);
  unmap(before_);
}

void MappedWindows::unmap(Window& window) {
  if (window.bytes != nullptr) ::munmap(const_cast<char*>(window.bytes), window.length);
  window = Window{};
}

std::optional<std::string_view> MappedWindows::view(std::uint64_t offset, std::size_t n) {
  // An offset at or past the file's end gives an empty view, not a failure.
  if (offset >= size_) return std::string_view();
  if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
  const std::uint64_t end = offset + n;
  if (current_.bytes == nullptr || offset < current_.start ||
      end > current_.start + current_.length) {
    if (!kernelCopiesAllowed()) {
      errno = ENOSYS;
      return std::nullopt;
    }
    static const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    Window next;
    // mmap needs a page-aligned offset: with 4096-byte pages, offset 10000 maps from 8192, and the
    // slice starts 1808 bytes into the window.
    next.start = offset - offset % pageSize;
    std::uint64_t length = size_ - next.start;
    if (length > kWindowSize) length = kWindowSize;
    next.length = static_cast<std::size_t>(length);
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // all of the window's pages at once, not a fault a page
#endif
    void* bytes = ::mmap(nullptr, next.length, PROT_READ, flags, fd_, static_cast<off_t>(next.start));
    if (bytes == MAP_FAILED) return std::nullopt;
    next.bytes = static_cast<const char*>(bytes);
    // The window from two calls back is unmapped; the one from the last call moves to before_.
    unmap(before_);
    before_ = current_;
    current_ = next;
  }
  return std::string_view(current_.bytes + (offset - current_.start), n);
}

}  // namespace velfilter
