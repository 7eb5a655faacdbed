#include "app/admin_access.h"

#include <dlfcn.h>
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

template <typename Function>
Function* libraryFunction(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Set while PAPPL's defaults page runs on this thread: the driver data it
// reads has no vendor attributes.
thread_local bool hidingVendorAttributes = false;

// The local socket, made as the library makes it but never open to others,
// not even for an instant.
int listenLocal(const http_addr_t* addr) {
  const int fd = ::socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(addr->un.sun_path);
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr->un), sizeof addr->un);
  ::umask(mask);
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// PAPPL asks for every request; it names the admin group for those that
// change settings, and no group for printing, which is open to all.
http_status_t authorize(pappl_client_t* client, const char* group, gid_t, void* data) {
  using namespace velfilter::app;
  if (group == nullptr || *group == '\0') return HTTP_STATUS_CONTINUE;
  const auto* admins = static_cast<const Administrators*>(data);
  const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (header == nullptr || *header == '\0') return HTTP_STATUS_UNAUTHORIZED;
  const auto credentials = basicCredentials(header);
  if (!credentials) return HTTP_STATUS_UNAUTHORIZED;
  const auto& [user, password] = *credentials;
  if (!passwordMatches(admins->pamService, user, password)) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Wrong password for \"%s\".", user.c_str());
    return HTTP_STATUS_UNAUTHORIZED;
  }
  if (!isGroupMember(user, admins->group)) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is no administrator of this server.", user.c_str());
    return HTTP_STATUS_FORBIDDEN;
  }
  return HTTP_STATUS_CONTINUE;
}

}  // namespace

void velfilter::app::requireAdministrators(pappl_system_t* system, const Administrators* admins) {
  papplSystemSetAuthCallback(system, "Basic", authorize,
                             const_cast<void*>(static_cast<const void*>(admins)));
}

extern "C" {

int httpAddrListen(http_addr_t* addr, int port) {
  static auto* original = libraryFunction<int(http_addr_t*, int)>("httpAddrListen");
  if (addr != nullptr && addr->addr.sa_family == AF_LOCAL) return listenLocal(addr);
  return original(addr, port);
}

// Without the DNS-SD daemon, PAPPL 1.3.1 lists devices with no client, and
// the library aborts the whole server on that assertion (the Add Printer
// page, `devices`): the search for network printers finds none instead.
void* avahi_service_browser_new(void* client, int interface, int protocol, const char* type, const char* domain,
                                int flags, void* callback, void* data);
void* avahi_service_browser_new(void* client, int interface, int protocol, const char* type, const char* domain,
                                int flags, void* callback, void* data) {
  static auto* original = libraryFunction<void*(void*, int, int, const char*, const char*, int, void*, void*)>(
      "avahi_service_browser_new");
  if (client == nullptr || original == nullptr) return nullptr;
  return original(client, interface, protocol, type, domain, flags, callback, data);
}

void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);
void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer) {
  static auto* original = libraryFunction<void(pappl_client_t*, pappl_printer_t*)>("_papplPrinterWebHome");
  if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client)) return;
  original(client, printer);
}

void _papplPrinterWebDefaults(pappl_client_t* client, pappl_printer_t* printer);
void _papplPrinterWebDefaults(pappl_client_t* client, pappl_printer_t* printer) {
  static auto* original = libraryFunction<void(pappl_client_t*, pappl_printer_t*)>("_papplPrinterWebDefaults");
  hidingVendorAttributes = true;
  original(client, printer);
  hidingVendorAttributes = false;
}

pappl_pr_driver_data_t* papplPrinterGetDriverData(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
  static auto* original = libraryFunction<pappl_pr_driver_data_t*(pappl_printer_t*, pappl_pr_driver_data_t*)>(
      "papplPrinterGetDriverData");
  pappl_pr_driver_data_t* result = original(printer, data);
  if (result != nullptr && hidingVendorAttributes) result->num_vendor = 0;
  return result;
}

}  // extern "C"
