// The form of the printer's "Job Functions" page: every vendor attribute's
// default as a control of its kind, and the defaults a submitted form sets.
// Kept apart from PAPPL so the page's rules can be read and tested alone.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/option_labels.h"

namespace velfilter::app {

/// What the page knows of a secret default (access code, box password): its
/// value is never shown, only whether there is one.
enum class SecretState {
  kUnset,
  kSet,
  kLost,  // set before the server last started: secrets are kept in memory only
};

struct FunctionsFormValues {
  std::map<std::string, std::string, std::less<>> values;  // NAME -> default, for the attributes that are no secrets
  std::map<std::string, SecretState, std::less<>> secrets;  // NAME -> state, for the secrets
};

/// The form's rows, grouped as the printer description groups its options:
/// HTML to put between the page's form start and end.
std::string functionsFormHtml(const std::vector<AttributeLabels>& labels, const FunctionsFormValues& current);

struct FunctionsFormChange {
  /// NAME and new default, for each attribute the form changes; a secret's
  /// value is the secret itself (empty to clear it).
  std::vector<std::pair<std::string, std::string>> values;
  /// Labels of the attributes whose values were refused; nothing is
  /// changed when there is one.
  std::vector<std::string> refused;
};

/// Reads a submitted form: every field is checked as a job's value is
/// checked; a secret's empty field keeps its default, and its NAME-clear box
/// removes it.
FunctionsFormChange readFunctionsForm(const std::vector<AttributeLabels>& labels,
                                      const std::vector<std::pair<std::string, std::string>>& form);

}  // namespace velfilter::app
