#include <csignal>

#include "app/printer_app.h"

int main(int argc, char** argv) {
  // A printer that hangs up shows as a failed write, not a dead server.
  std::signal(SIGPIPE, SIG_IGN);
  return velfilter::app::runPrinterApp(argc, argv);
}
