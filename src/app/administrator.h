// The administrator: a user who gives their system password (checked
// through PAM) and belongs to the admin group. PAPPL asks for one on every
// page and request that changes settings; its own check in 1.3.1 turns away
// every member of an admin group (it takes getgrouplist's count of groups
// for a failure), so the app answers the question itself.
#pragma once

#include <cups/ipp.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velfilter::app {

/// Who may make an IPP request that PAPPL asks about.
enum class Requirement {
  kAnyone,         // reading printer and job attributes, validating
  kOwner,          // changing a job: its owner, or an administrator
  kAdministrator,  // everything else: the printer's settings and state
};

/// What an operation needs. Jobs' attributes stay readable by everyone, as
/// before the server checked passwords: the secrets in them are references.
Requirement requirementOf(ipp_op_t operation);

struct Administrators {
  std::string pamService;  // the PAM service that checks passwords
  gid_t group = 0;         // the admin group
};

/// The user name and password of an HTTP Basic authorization, or none when
/// the header is of another scheme or malformed.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization);

/// True when the password is the user's (PAM's auth and account checks).
bool passwordMatches(const std::string& pamService, const std::string& user, const std::string& password);

/// True when the user is a member of the group, as primary or supplementary
/// group.
bool isGroupMember(const std::string& user, gid_t group);

}  // namespace velfilter::app
