#include <csignal>

#include "front/entry.h"

int main(int argc, char** argv) {
  // A closed or full output and a file-size limit must show as failed writes
  // (reported, exit 1), not kill the filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return velfilter::runFilter(argc, argv);
}
