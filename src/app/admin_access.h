// Who may change the server's settings.
//
// PAPPL asks for the administrator on its pages and requests that change
// settings; the app answers who that is (administrator.h). PAPPL also trusts
// every request that arrives on its local socket. The app closes three gaps
// PAPPL 1.3.1 leaves, by replacing
// functions the library calls through its procedure linkage table (looked
// up with dlsym(RTLD_NEXT) to call the library's own), written for 1.3.1:
//   httpAddrListen               the local socket is made with mode 0700
//                                (the spooler's library makes it 0777): only
//                                its owner may use the command line; where
//                                its path is a symbolic link, at the link's
//                                target (the service's runtime directory);
//   _papplPrinterWebHome         the printer page's buttons (pause, hold new
//                                jobs, set as default, ...) ask for the
//                                administrator as the other pages do;
//   _papplPrinterWebDefaults     PAPPL's "Printing Defaults" page leaves the
//   papplPrinterGetDriverData    vendor attributes to the app's own page
//                                (functions_page.h), which masks secrets and
//                                never stores them.
// and one that stops the server: avahi_service_browser_new is given no
// client when the DNS-SD daemon is not running, which aborts the process.
#pragma once

#include <pappl/pappl.h>

#include "app/administrator.h"

namespace velfilter::app {

/// Makes the system ask for a member of the admins' group, with their
/// password, wherever PAPPL asks for the administrator. REQUIRES: admins
/// outlives the system.
void requireAdministrators(pappl_system_t* system, const Administrators* admins);

}  // namespace velfilter::app
