#include "app/page_words.h"

#include <pappl/pappl.h>

#include <map>
#include <string>
#include <string_view>

#include "app/library_function.h"

namespace {

// Key -> label, written once before the server runs and only read after.
std::map<std::string, std::string, std::less<>> words;

// One of the app's own keys: PAPPL's languages do not have it, so a
// localization that gives it the app's label is the app's English one.
constexpr std::string_view kProbeKey = "cover-mode";

}  // namespace

void velfilter::app::usePrinterWords(const std::vector<AttributeLabels>& labels) {
  for (const AttributeLabels& entry : labels) {
    const std::string name(entry.name);
    words[name] = entry.label;
    for (const ChoiceLabel& choice : entry.choices) words[name + "." + std::string(choice.keyword)] = choice.label;
  }
}

extern "C" const char* papplLocGetString(pappl_loc_t* loc, const char* key) {
  static auto* original =
      velfilter::app::libraryFunction<const char*(pappl_loc_t*, const char*)>("papplLocGetString");
  if (loc == nullptr || key == nullptr) return original(loc, key);
  const auto word = words.find(std::string_view(key));
  const auto probe = words.find(kProbeKey);
  if (word == words.end() || probe == words.end()) return original(loc, key);
  const char* english = original(loc, probe->first.c_str());
  return english != nullptr && probe->second == english ? word->second.c_str() : original(loc, key);
}
