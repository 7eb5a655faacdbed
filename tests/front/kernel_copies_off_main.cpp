// The filter with the io layer's kernel copies off: every byte goes by read
// and write, as on a system or with descriptors that refuse those calls.
// Built for the tests only.
#include <csignal>

#include "front/entry.h"
#include "support/io.h"

int main(int argc, char** argv) {
  // As the filter's own main: failed writes are reported, not fatal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  velfilter::allowKernelCopies(false);
  return velfilter::runFilter(argc, argv);
}
