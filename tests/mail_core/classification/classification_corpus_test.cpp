/*
 * Runs the classifier on whole messages kept in a JSON file, one parameterised test for each
 * entry. loadCorpus turns an entry into signals plus the expected classification, and the test
 * classifies the signals with an empty rule book, so no user rule can decide the outcome. Loading
 * happens while GoogleTest registers the tests, so a malformed entry throws before the first test
 * runs.
 */
#include "classification/mail_classifier.h"
#include "support/param_name.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace olvik {
namespace {

// Realistic messages, each with the category, reason and code it must get.
struct CorpusMessage {
  std::string name;
  MailSignals::Fields fields;
  Classification expected;
};

std::string shown(const std::optional<QString> &code) { return code ? code->toStdString() : "(none)"; }

void PrintTo(const CorpusMessage &m, std::ostream *os) { *os << m.name; }

QString text(const nlohmann::json &value) { return QString::fromStdString(value.get<std::string>()); }

// Missing required keys and unknown category or source names throw here, while optional keys fall
// back to defaults.
std::vector<CorpusMessage> loadCorpus() {
  std::ifstream file(OLVIK_TEST_DATA_DIR "/classification/corpus.json");
  const nlohmann::json corpus = nlohmann::json::parse(file);
  std::vector<CorpusMessage> messages;
  for (const nlohmann::json &m : corpus) {
    MailSignals::Fields f{
        .sender = text(m.at("sender")), .subject = text(m.at("subject")), .preview = text(m.at("preview"))};
    // Named because items() refers to the json it walks, and a temporary would be destroyed before
    // the loop body ran.
    const nlohmann::json headers = m.value("headers", nlohmann::json::object());
    for (const auto &[name, value] : headers.items()) f.headers.insert(QString::fromStdString(name), text(value));
    const nlohmann::json labels = m.value("labels", nlohmann::json::array());
    for (const nlohmann::json &label : labels) f.labels << text(label);
    f.inJunk = m.value("inJunk", false);
    f.knownCorrespondent = m.value("knownCorrespondent", false);
    f.addressedToMe = m.value("addressedToMe", false);
    f.recipientCount = m.value("recipientCount", 1);
    const MailCategory category = tryParseMailCategory(text(m.at("category"))).value();
    const ClassificationSource source =
        tryParseClassificationSource(text(m.value("source", nlohmann::json("heuristics")))).value();
    std::optional<QString> code;
    // The key must be present even when no code is expected; null says so explicitly.
    if (!m.at("code").is_null()) code = text(m.at("code"));
    messages.push_back(
        {m.at("name").get<std::string>(), std::move(f), Classification{category, source, text(m.at("reason")), code}});
  }
  return messages;
}

class Corpus : public ::testing::TestWithParam<CorpusMessage> {};

TEST_P(Corpus, classifiesLikeAPersonWould) {
  const CorpusMessage &m = GetParam();
  const Classification result = MailClassifier().classify(MailSignals(m.fields), SenderRuleBook());
  EXPECT_EQ(result.toString().toStdString(), m.expected.toString().toStdString());
  // The text form leaves the code out, so it is compared on its own.
  EXPECT_EQ(shown(result.code), shown(m.expected.code));
}

INSTANTIATE_TEST_SUITE_P(Messages, Corpus, ::testing::ValuesIn(loadCorpus()), test::byRowName);

} // namespace
} // namespace olvik
