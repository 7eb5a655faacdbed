#include "app/ppd_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "app/printer_description.h"
#include "support/io.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velfilter::app {

void PpdCloser::operator()(ppd_file_t* ppd) const { ppdClose(ppd); }

PpdFile openPrinterDescription(Status* status) {
  // The library reads a PPD from a descriptor only: the built-in bytes go
  // into a file in memory, which the library closes.
  const std::string_view description = printerDescription();
  const int fd = memfd_create("velmora-office.ppd", MFD_CLOEXEC);
  if (fd < 0) {
    *status = Status::fromErrno("cannot read the printer description", errno);
    return nullptr;
  }
  if (writeAll(fd, description.data(), description.size()) != description.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    *status = Status::fromErrno("cannot read the printer description", error);
    return nullptr;
  }
  PpdFile ppd(ppdOpenFd(fd));
  if (!ppd) *status = Status::error("cannot read the printer description", ppdErrorString(ppdLastError(nullptr)));
  return ppd;
}

}  // namespace velfilter::app
