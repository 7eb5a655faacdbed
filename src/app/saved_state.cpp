#include "app/saved_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/io.h"

namespace velfilter::app {

namespace {

constexpr std::string_view kJobPrefix = "Job ";
// IPP job states: 3 pending, 5 processing, 6 stopped.
constexpr std::string_view kPending = "3";
constexpr std::string_view kInterrupted[] = {"5", "6"};

// One job line with its state value replaced when it was interrupted. Values
// are scanned as PAPPL writes them, a backslash escaping the next byte, so a
// job name that holds `state="5"` is never taken for the state.
std::string requeueLine(std::string_view line) {
  std::string out(line.substr(0, kJobPrefix.size()));
  std::size_t at = kJobPrefix.size();
  while (at < line.size()) {
    const std::size_t open = line.find("=\"", at);
    if (open == std::string_view::npos) break;
    std::size_t close = open + 2;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    if (close >= line.size()) break;
    std::string_view key = line.substr(at, open - at);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    const std::string_view value = line.substr(open + 2, close - open - 2);
    out.append(line.substr(at, open + 2 - at));
    bool interrupted = false;
    for (std::string_view state : kInterrupted) interrupted = interrupted || (key == "state" && value == state);
    out.append(interrupted ? kPending : value);
    out += '"';
    at = close + 1;
  }
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

}  // namespace

std::string requeueInterruptedJobs(std::string_view state) {
  std::string out;
  out.reserve(state.size());
  while (!state.empty()) {
    const std::size_t end = state.find('\n');
    const std::size_t length = end == std::string_view::npos ? state.size() : end + 1;
    const std::string_view line = state.substr(0, length);
    out.append(line.starts_with(kJobPrefix) ? requeueLine(line) : std::string(line));
    state.remove_prefix(length);
  }
  return out;
}

bool requeueInterruptedJobsInFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string state;
  char block[16 * 1024];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) state.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (n < 0) return false;
  const std::string requeued = requeueInterruptedJobs(state);
  if (requeued == state) return true;
  // Written beside the state and renamed over it: a failed write keeps the
  // state as it was.
  const std::string temporary = path + ".requeue";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool written = writeAll(out, requeued.data(), requeued.size()) == requeued.size();
  if (::close(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace velfilter::app
