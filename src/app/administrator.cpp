/*
 * Decides who may make a request and checks who a user is. requirementOf sorts IPP operations into
 * anyone, owner or administrator, and basicCredentials pulls a user name and password out of an
 * HTTP Basic header. passwordMatches runs those through PAM's authentication and account checks,
 * and isGroupMember searches the user's primary and supplementary groups for the admin group. The
 * PAM conversation reaches the user and password through a Login holding pointers to the caller's
 * strings, which stay alive on passwordMatches' stack for the whole PAM session.
 */
#include "app/administrator.h"

#include <cups/cups.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velfilter::app {

namespace {

struct Login {
  const std::string* user;
  const std::string* password;
};

// Answers PAM's prompts: the user name where it echoes, the password where
// it does not.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  const Login* login = static_cast<const Login*>(data);
  // calloc zeroes every reply, so prompts of other styles, such as error or info text, get a null
  // resp; under the PAM conversation rules the module frees the array and the strdup'd strings.
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_ON:
        replies[i].resp = ::strdup(login->user->c_str());
        break;
      case PAM_PROMPT_ECHO_OFF:
        replies[i].resp = ::strdup(login->password->c_str());
        break;
      default:
        break;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

}  // namespace

// Any operation not listed here, Print-Job and Create-Job among them, falls to the default and
// needs an administrator.
Requirement requirementOf(ipp_op_t operation) {
  switch (operation) {
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_DOCUMENTS:
    case IPP_OP_GET_DOCUMENT_ATTRIBUTES:
    case IPP_OP_GET_PRINTER_SUPPORTED_VALUES:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_GET_PRINTERS:
    case IPP_OP_GET_NOTIFICATIONS:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_VALIDATE_DOCUMENT:
      return Requirement::kAnyone;
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_CANCEL_DOCUMENT:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_RESTART_JOB:
    case IPP_OP_RESUBMIT_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_SEND_URI:
    case IPP_OP_SET_JOB_ATTRIBUTES:
    case IPP_OP_CANCEL_SUBSCRIPTION:
    case IPP_OP_RENEW_SUBSCRIPTION:
      return Requirement::kOwner;
    default:
      return Requirement::kAdministrator;
  }
}

std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization) {
  constexpr std::string_view kScheme = "Basic ";
  // The scheme is matched regardless of case, so "basic xyz" passes too; a header shorter than six
  // characters is refused before strncasecmp could read past its end.
  if (authorization.size() < kScheme.size() || strncasecmp(authorization.data(), kScheme.data(), kScheme.size()) != 0) {
    return std::nullopt;
  }
  std::string encoded(authorization.substr(kScheme.size()));
  while (!encoded.empty() && encoded.front() == ' ') encoded.erase(0, 1);
  // Base64 gives at most three bytes for every four characters, so the encoded length plus four is
  // room enough; length goes in as the buffer size and comes back as the decoded length.
  std::vector<char> decoded(encoded.size() + 4);
  int length = static_cast<int>(decoded.size());
  if (encoded.empty() || httpDecode64_2(decoded.data(), &length, encoded.c_str()) == nullptr) return std::nullopt;
  const std::string text(decoded.data(), static_cast<std::size_t>(length));
  const std::size_t colon = text.find(':');
  // The split is at the first colon, so the password may itself hold colons: "ann:a:b" gives user
  // "ann" and password "a:b", while ":pw" or text with no colon is refused.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  return std::make_pair(text.substr(0, colon), text.substr(colon + 1));
}

bool passwordMatches(const std::string& pamService, const std::string& user, const std::string& password) {
  Login login{&user, &password};
  const pam_conv conversation{converse, &login};
  pam_handle_t* handle = nullptr;
  int result = pam_start(pamService.c_str(), user.c_str(), &conversation, &handle);
  // Each step runs only when the one before succeeded, and result keeps the first failure, which
  // is also what pam_end receives; PAM_DISALLOW_NULL_AUTHTOK refuses accounts with an empty
  // password.
  if (result == PAM_SUCCESS) result = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (result == PAM_SUCCESS) result = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (handle != nullptr) pam_end(handle, result);
  return result == PAM_SUCCESS;
}

bool isGroupMember(const std::string& user, gid_t group) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown user or a failed lookup counts as no member.
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (found->pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // getgrouplist returns -1 while the array is too small and sets count to the number it needs;
  // the loop grows the array to that plus one and retries, so a user in 70 groups grows it from 64
  // to 71.
  while (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
    // count now says how many there are.
    groups.resize(static_cast<std::size_t>(count) + 1);
    count = static_cast<int>(groups.size());
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace velfilter::app
