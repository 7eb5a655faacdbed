/*
 * Builds the HTML rows of the Job Functions form and reads a submitted form back into new
 * defaults. functionsFormHtml walks the labels in order and opens a titled table whenever the
 * group changes. controlHtml picks a select, a number field, or a text or password field by the
 * attribute's syntax, taking its value from FunctionsFormValues or else the attribute's default.
 * readFunctionsForm finds each attribute's field among the submitted pairs, handles secrets apart
 * (an empty field keeps the default, the -clear box removes it) and checks every other value as a
 * job's value is checked. It returns no changes at all when any value is refused.
 */
#include "app/functions_form.h"

#include <algorithm>

#include "app/print_job.h"

namespace velfilter::app {

namespace {

// Escapes the five HTML special characters so that names, labels and values can go into both
// element text and quoted attributes; a"b becomes a&quot;b.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string valueOf(const FunctionsFormValues& current, std::string_view name, std::string_view fallback) {
  auto it = current.values.find(name);
  return it != current.values.end() ? it->second : std::string(fallback);
}

// A management code is no key to a held job, but it is an account's code:
// it is masked on the screen like the secrets, and shown to the form.
bool masked(const VendorAttribute& attribute) {
  return attribute.secret || attribute.name == "management-code";
}

std::string hintHtml(const std::string& hint) {
  return hint.empty() ? std::string() : " <small>" + escaped(hint) + "</small>";
}

std::string controlHtml(const AttributeLabels& entry, const FunctionsFormValues& current) {
  const VendorAttribute& attribute = *entry.attribute;
  const std::string name = escaped(attribute.name);
  const std::string value = valueOf(current, attribute.name, attribute.defaultValue);
  std::string html;
  switch (attribute.syntax) {
    case Syntax::kKeyword:
      html = "<select name=\"" + name + "\" id=\"" + name + "\">";
      for (const ChoiceLabel& choice : entry.choices) {
        html += "<option value=\"" + escaped(choice.keyword) + "\"" + (choice.keyword == value ? " selected" : "") +
                ">" + escaped(choice.label) + "</option>";
      }
      return html + "</select>";
    case Syntax::kInteger:
      html = "<input type=\"number\" name=\"" + name + "\" id=\"" + name + "\" min=\"" +
             std::to_string(attribute.lower) + "\" max=\"" + std::to_string(attribute.upper) +
             "\" step=\"1\" required value=\"" + escaped(value) + "\">";
      // An integer whose lower bound is 0 also gets the hint that 0 means none; a range of 0 to
      // 999 shows the label's hint followed by "; 0 for none".
      return html + hintHtml(attribute.lower == 0 ? entry.hint + "; 0 for none" : entry.hint);
    case Syntax::kText:
      break;
  }
  const std::string length = std::to_string(attribute.upper);
  // A non-secret text field still carries its current value; masked only turns it into a password
  // field with autocomplete off.
  if (!attribute.secret) {
    html = "<input type=\"" + std::string(masked(attribute) ? "password\" autocomplete=\"off" : "text") +
           "\" name=\"" + name + "\" id=\"" + name + "\" maxlength=\"" + length + "\" value=\"" + escaped(value) +
           "\">";
    return html + hintHtml(entry.hint + "; empty for none");
  }
  // A secret is never sent back: the field starts empty and says whether
  // there is a value to keep.
  auto state = current.secrets.find(attribute.name);
  const SecretState secret = state != current.secrets.end() ? state->second : SecretState::kUnset;
  html = "<input type=\"password\" autocomplete=\"new-password\" name=\"" + name + "\" id=\"" + name +
         "\" maxlength=\"" + length + "\" value=\"\">";
  switch (secret) {
    case SecretState::kUnset:
      return html + hintHtml(entry.hint + "; not set");
    case SecretState::kSet:
      html += hintHtml("set (not shown): leave empty to keep it");
      break;
    case SecretState::kLost:
      html += hintHtml("lost when the server restarted: enter it again");
      break;
  }
  // Only a secret that is set or lost gets the Remove box, named NAME-clear, which
  // readFunctionsForm looks for.
  return html + " <label><input type=\"checkbox\" name=\"" + name + "-clear\" id=\"" + name +
         "-clear\" value=\"1\"> Remove</label>";
}

// A value passes only when isSupportedValue accepts it and a job carrying nothing but this
// attribute reports no unsupported attributes, so the form applies the same check a print job
// meets.
bool usable(const VendorAttribute& attribute, const std::string& value) {
  if (!isSupportedValue(attribute, value)) return false;
  JobRequest alone;
  alone.vendor.emplace_back(attribute.name, value);
  return unsupportedAttributes(alone).empty();
}

// Returns the first field with that name, so later duplicates are ignored, or null when the form
// lacks it.
const std::string* field(const std::vector<std::pair<std::string, std::string>>& form, std::string_view name) {
  for (const auto& [key, value] : form) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace

std::string functionsFormHtml(const std::vector<AttributeLabels>& labels, const FunctionsFormValues& current) {
  std::string html;
  std::string group;
  for (const AttributeLabels& entry : labels) {
    // The html.empty() test forces a heading for the first entry even when its group is the empty
    // string.
    if (entry.group != group || html.empty()) {
      if (!html.empty()) html += "            </tbody>\n          </table>\n";
      group = entry.group;
      html += "          <h2 class=\"title\">" + escaped(group) + "</h2>\n          <table class=\"form\">\n            <tbody>\n";
    }
    html += "              <tr><th><label for=\"" + escaped(entry.attribute->name) + "\">" + escaped(entry.label) +
            ":</label></th><td>" + controlHtml(entry, current) + "</td></tr>\n";
  }
  if (!html.empty()) html += "            </tbody>\n          </table>\n";
  return html;
}

FunctionsFormChange readFunctionsForm(const std::vector<AttributeLabels>& labels,
                                      const std::vector<std::pair<std::string, std::string>>& form) {
  FunctionsFormChange change;
  for (const AttributeLabels& entry : labels) {
    const VendorAttribute& attribute = *entry.attribute;
    const std::string name(attribute.name);
    const std::string* value = field(form, name);
    if (attribute.secret) {
      // The clear box wins over a typed secret: the default becomes empty and the typed field is
      // never checked.
      if (field(form, name + "-clear") != nullptr) {
        change.values.emplace_back(name, "");
        continue;
      }
      if (value == nullptr || value->empty()) continue;  // kept as it is
    }
    // A field the form did not send leaves that default unchanged.
    if (value == nullptr) continue;
    if (!usable(attribute, *value)) {
      change.refused.push_back(entry.label);
      continue;
    }
    change.values.emplace_back(name, *value);
  }
  // One refused value also drops every accepted change, so a form is saved whole or not at all.
  if (!change.refused.empty()) change.values.clear();
  return change;
}

}  // namespace velfilter::app
