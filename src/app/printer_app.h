// The Printer Application: an IPP Everywhere server (PAPPL) with one driver,
// the office printer of ppd/velmora-office.ppd.
//
// PAPPL's command line: "server" runs it; "add", "submit", "jobs",
// "cancel", "modify", "devices", "drivers" and the rest talk to the running
// server through its local socket. The server's own options (-o NAME=VALUE):
//   state-directory  printers and defaults (default /var/lib/velfilter-app as
//                    root, else ~/.local/state/velfilter-app)
//   spool-directory  documents waiting to print (default
//                    /var/spool/velfilter-app as root, else STATE/spool)
//   listen           address to listen on (default localhost: loopback only)
//   server-port      TCP port (default 8632)
//   log-file, log-level  ("-" for standard error; debug, info, warn, error)
//
// Jobs in PostScript, PDF and plain text are printed through print_job.h.
// Vendor attributes (job_options.h) are checked when a job or a default
// arrives; secrets are swapped for references (secret_store.h).
#pragma once

namespace velfilter::app {

/// Runs the command line; returns the exit status.
int runPrinterApp(int argc, char** argv);

}  // namespace velfilter::app
