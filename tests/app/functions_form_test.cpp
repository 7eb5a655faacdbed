// The Job Functions form: the printer description's words for every option,
// and the defaults a submitted form sets.
#include "app/functions_form.h"

#include <gtest/gtest.h>

namespace velfilter::app {
namespace {

// Checks the Job Functions form against the printer description's own wording. `labels()` reads
// the option labels once per test through `readOptionLabels`, and `labelsOf` picks one entry out
// of them. The tests then use those labels three ways: for the label lookups and the strings text,
// for the HTML form drawn from current values and secret states, and for reading a submitted form
// into value changes and refusals.
std::vector<AttributeLabels> labels() {
  std::vector<AttributeLabels> read;
  EXPECT_TRUE(readOptionLabels(&read).isOk());
  return read;
}

// This is a linear search by attribute name that throws `runtime_error` when no entry matches. A
// missing attribute therefore fails the test as an exception instead of returning a reference to
// nothing.
const AttributeLabels& labelsOf(const std::vector<AttributeLabels>& all, std::string_view name) {
  for (const AttributeLabels& entry : all) {
    if (entry.attribute->name == name) return entry;
  }
  throw std::runtime_error("no labels for " + std::string(name));
}

TEST(OptionLabels, AreThePrinterDescriptionsOwnWords) {
  const std::vector<AttributeLabels> all = labels();
  // There is exactly one labels entry for each vendor attribute, no more and no fewer.
  ASSERT_EQ(all.size(), vendorAttributes().size());
  const AttributeLabels& covers = labelsOf(all, "cover-mode");
  EXPECT_EQ(covers.label, "Covers");
  EXPECT_EQ(covers.group, "Covers, Inserts and Interleaves");
  ASSERT_EQ(covers.choices.size(), 11u);
  EXPECT_EQ(covers.choices[0].label, "No Covers");
  EXPECT_EQ(covers.choices[3].label, "Cover Paper for a Blank Side, Then the First Page");
  EXPECT_EQ(labelsOf(all, "cover-media-type").choices[2].label, "Thick");  // stationery-heavyweight
  EXPECT_EQ(labelsOf(all, "box-number").hint, "Box Number (1-9999)");
  EXPECT_EQ(labelsOf(all, "watermark-transparency").choices[1].label, "Screened, the Page Shows Through");

  // The strings text holds one `"key" = "label";` line per entry. A choice's key is the attribute
  // name, a dot, and the choice keyword, as in `storage-mode.collate`.
  const std::string strings = stringsText(all);
  EXPECT_NE(strings.find("\"cover-mode\" = \"Covers\";\n"), std::string::npos);
  EXPECT_NE(strings.find("\"storage-mode.collate\" = \"No Storage\";\n"), std::string::npos);
}

TEST(FunctionsForm, ShowsEachAttributeAsAControlOfItsKindAndNeverASecret) {
  FunctionsFormValues current;
  // Quotes, a tag and an ampersand must come out entity-escaped inside the input's value
  // attribute, as the later find for the escaped value checks.
  current.values["watermark-text"] = "\"<b>\" & co";
  current.values["interleave"] = "printed";
  // A set secret shows only "set (not shown)" and a lost one shows the restart note. In neither
  // state does the form carry the secret's value.
  current.secrets["access-code"] = SecretState::kSet;
  current.secrets["box-password"] = SecretState::kLost;
  const std::string html = functionsFormHtml(labels(), current);
  EXPECT_NE(html.find("<option value=\"printed\" selected>Printed Interleaf</option>"), std::string::npos);
  EXPECT_NE(html.find("min=\"-360\" max=\"360\""), std::string::npos);
  EXPECT_NE(html.find("value=\"&quot;&lt;b&gt;&quot; &amp; co\""), std::string::npos);
  EXPECT_NE(html.find("type=\"password\" autocomplete=\"new-password\" name=\"access-code\""), std::string::npos);
  EXPECT_NE(html.find("set (not shown)"), std::string::npos);
  EXPECT_NE(html.find("lost when the server restarted"), std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"title\">Watermark</h2>"), std::string::npos);
}

TEST(FunctionsForm, SetsCheckedValuesOnlyAndKeepsSecretsUnlessReplacedOrRemoved) {
  using Form = std::vector<std::pair<std::string, std::string>>;
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Each case pairs the submitted fields with the values expected to change and the labels (not
  // the names) of the fields expected to be refused.
  struct Case {
    const char* what;
    Form form;
    Values values;
    std::vector<std::string> refused;
  } cases[] = {
      {"plain values", {{"session", "x"}, {"cover-mode", "first-page"}, {"watermark-text", "DRAFT"}},
       {{"cover-mode", "first-page"}, {"watermark-text", "DRAFT"}}, {}},
      {"an empty secret keeps its value", {{"access-code", ""}, {"box-number", "12"}}, {{"box-number", "12"}}, {}},
      {"a new secret", {{"access-code", "4711"}}, {{"access-code", "4711"}}, {}},
      {"a removed secret", {{"box-password", "x"}, {"box-password-clear", "1"}}, {{"box-password", ""}}, {}},
      {"bad values change nothing",
       {{"cover-mode", "first-page"}, {"watermark-size", "0"}, {"insert-pages", "5,3"}, {"interleave", "bogus"}},
       {}, {"Insert at Pages", "Transparency Interleaves", "Watermark Size"}},
      {"a control character", {{"management-code", "a\nb"}}, {}, {"Management Code"}},
  };
  const std::vector<AttributeLabels> all = labels();
  for (const Case& c : cases) {
    // The "session" field names no attribute and is ignored. An empty secret is left out of the
    // values, so the stored one stays. A clear flag sets the secret to empty even when a new value
    // is typed beside it. A single refused field discards the whole form, including the valid
    // cover-mode in that case.
    const FunctionsFormChange change = readFunctionsForm(all, c.form);
    EXPECT_EQ(change.values, c.values) << c.what;
    EXPECT_EQ(change.refused, c.refused) << c.what;
  }
}

}  // namespace
}  // namespace velfilter::app
