#include "app/admin_access.h"

#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/library_function.h"
#include "app/request_guard.h"

namespace {

using velfilter::app::libraryFunction;

// Set while PAPPL's defaults page runs on this thread: the driver data it
// reads has no vendor attributes.
thread_local bool hidingVendorAttributes = false;

// The local socket, made as the library makes it but never open to others,
// not even for an instant. A socket path that is a symbolic link to an
// absolute path (the service's, into its own runtime directory) is made
// where the link points, so the server needs no write access where the
// link lives.
int listenLocal(const http_addr_t* addr) {
  sockaddr_un local = addr->un;
  char target[sizeof local.sun_path];
  const ssize_t length = ::readlink(addr->un.sun_path, target, sizeof target - 1);
  if (length > 0 && target[0] == '/') {
    std::memcpy(local.sun_path, target, static_cast<std::size_t>(length));
    local.sun_path[length] = '\0';
  }
  const int fd = ::socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(local.sun_path);
  const mode_t mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  ::umask(mask);
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The owner of the job an IPP request names (printer-uri and job-id, or
// job-uri), or empty.
std::string jobOwner(pappl_client_t* client, ipp_t* request) {
  std::string resource;
  int id = 0;
  if (const char* uri = ippGetString(ippFindAttribute(request, "job-uri", IPP_TAG_URI), 0, nullptr)) {
    resource = uri;
    const std::size_t slash = resource.rfind('/');
    if (slash == std::string::npos) return {};
    id = std::atoi(resource.c_str() + slash + 1);
    resource.erase(slash);
  } else if (const char* printerUri = ippGetString(ippFindAttribute(request, "printer-uri", IPP_TAG_URI), 0, nullptr)) {
    resource = printerUri;
    id = ippGetInteger(ippFindAttribute(request, "job-id", IPP_TAG_INTEGER), 0);
  }
  pappl_printer_t* printer = id > 0 ? velfilter::app::printerAt(client, resource) : nullptr;
  pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, id) : nullptr;
  const char* owner = job != nullptr ? papplJobGetUsername(job) : nullptr;
  return owner != nullptr ? owner : "";
}

bool isIppRequest(pappl_client_t* client) {
  const char* type = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
  return papplClientGetRequest(client) != nullptr && type != nullptr && std::string_view(type) == "application/ipp";
}

// PAPPL asks on every request it checks: with no group for printing, which
// is open to all, and with the admin group for the rest, including a job's
// owner changing it and anyone reading job attributes (requirementOf).
// Without a password, a job's owner is the requesting-user-name, believed
// on this computer only, as before the server checked passwords.
http_status_t authorize(pappl_client_t* client, const char* group, gid_t, void* data) {
  using namespace velfilter::app;
  if (group == nullptr || *group == '\0') return HTTP_STATUS_CONTINUE;
  const auto* admins = static_cast<const Administrators*>(data);
  Requirement need = Requirement::kAdministrator;
  std::string owner;
  if (isIppRequest(client)) {
    ipp_t* request = papplClientGetRequest(client);
    need = requirementOf(ippGetOperation(request));
    if (need == Requirement::kAnyone) return HTTP_STATUS_CONTINUE;
    if (need == Requirement::kOwner) owner = jobOwner(client, request);
  }

  const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (header == nullptr || *header == '\0') {
    if (need == Requirement::kOwner && httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)))) {
      const char* name = ippGetString(
          ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
      if (name != nullptr && (owner.empty() || owner == name)) return HTTP_STATUS_CONTINUE;
    }
    return HTTP_STATUS_UNAUTHORIZED;
  }
  const auto credentials = basicCredentials(header);
  if (!credentials) return HTTP_STATUS_UNAUTHORIZED;
  const auto& [user, password] = *credentials;
  if (!passwordMatches(admins->pamService, user, password)) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Wrong password for \"%s\".", user.c_str());
    return HTTP_STATUS_UNAUTHORIZED;
  }
  if (isGroupMember(user, admins->group)) return HTTP_STATUS_CONTINUE;
  if (need == Requirement::kOwner && !owner.empty() && owner == user) return HTTP_STATUS_CONTINUE;
  papplLogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is no administrator of this server.", user.c_str());
  return HTTP_STATUS_FORBIDDEN;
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
