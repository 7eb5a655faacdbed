// Status: the outcome of an operation that can fail, carried as a value.
//
// Library code never prints; it returns a Status, and only the entry turns a
// failed one into the single "ERROR: <what>: <reason>" line on standard error.
// A Status never carries option values: those may hold passwords.
#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace velfilter {

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  /// A failure described by what failed and the system's reason for errnum.
  static Status fromErrno(std::string what, int errnum) {
    return Status(std::move(what), std::strerror(errnum));
  }
  static Status error(std::string what, std::string reason) {
    return Status(std::move(what), std::move(reason));
  }

  bool isOk() const { return what_.empty(); }
  const std::string& what() const { return what_; }
  const std::string& reason() const { return reason_; }
  /// "<what>: <reason>", the text that follows "ERROR: ".
  std::string message() const { return what_ + ": " + reason_; }

 private:
  Status(std::string what, std::string reason)
      : what_(std::move(what)), reason_(std::move(reason)) {}

  std::string what_;
  std::string reason_;
};

}  // namespace velfilter
