// Secrets of held jobs (access codes, box passwords) kept out of the job's
// attributes.
//
// A job's attributes can be read by other users (Get-Jobs,
// Get-Job-Attributes, the web pages) and end up in the server's log and
// state. When a job arrives, each secret in it is swapped for a reference
// made of random digits; the job's attributes hold only the reference, and
// the job looks the secret up when it prints. References live in memory
// only: a secret is never written to disk, and a job whose reference is no
// longer known (the server restarted) fails rather than print unheld.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velfilter::app {

class SecretStore {
 public:
  /// The prefix of every reference; a value with it was swapped already.
  static constexpr std::string_view kPrefix = "secret-";

  /// Keeps the secret; returns its reference.
  std::string keep(std::string_view secret);

  /// The secret behind a reference, or none when unknown.
  std::optional<std::string> find(std::string_view reference) const;

  /// Forgets a reference once its job has printed.
  void forget(std::string_view reference);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace velfilter::app
