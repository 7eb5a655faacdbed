/*
 * Holds secrets in a map under random references, and every method takes the mutex. keep draws 128
 * random bits, writes them as 32 hex digits after kPrefix, and draws again if the reference is
 * already taken. find returns a copy of the secret or none, and forget erases it.
 */
#include "app/secret_store.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>

namespace velfilter::app {

std::string SecretStore::keep(std::string_view secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string reference;
  do {
    std::uint64_t random[2] = {};
    // Loops until all 16 bytes are filled, since getrandom may return fewer bytes or fail and be
    // called again.
    for (std::size_t got = 0; got < sizeof random;) {
      const ssize_t n = getrandom(reinterpret_cast<char*>(random) + got, sizeof random - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random[0]),
                  static_cast<unsigned long long>(random[1]));
    reference = std::string(kPrefix) + text;
  } while (secrets_.count(reference) != 0);
  secrets_.emplace(reference, secret);
  return reference;
}

std::optional<std::string> SecretStore::find(std::string_view reference) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = secrets_.find(reference);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void SecretStore::forget(std::string_view reference) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = secrets_.find(reference);
  if (it != secrets_.end()) secrets_.erase(it);
}

}  // namespace velfilter::app
