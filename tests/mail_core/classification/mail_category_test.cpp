/*
 * Fixes the text names of categories and sources, the categories that notify by default, and the
 * way MailSignals normalises a sender and its headers. The tests are independent of each other and
 * share no state.
 */
#include "classification/mail_category.h"

#include "classification/mail_signals.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(MailCategory, wireNamesRoundTripAndUnknownTextParsesToNothing) {
  const QStringList expected{"important", "codes", "notifications", "newsletters", "spam"};
  // Walks both lists by position, so the order of kMailCategories is fixed too, and a new category
  // needs its name added to expected.
  for (size_t i = 0; i < kMailCategories.size(); ++i) {
    EXPECT_EQ(wireName(kMailCategories[i]), expected[qsizetype(i)]);
    EXPECT_EQ(tryParseMailCategory(expected[qsizetype(i)]), kMailCategories[i]);
  }
  // Matching is exact: case, padding and near misses are refused, and "rule" names a source, not a
  // category.
  for (const char16_t *text : {u"", u"Important", u"code", u" spam", u"rule"})
    EXPECT_EQ(tryParseMailCategory(text), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(MailCategory, firstThreeAreNotifiedByDefault) {
  EXPECT_TRUE(isNotifiedByDefault(MailCategory::important));
  EXPECT_TRUE(isNotifiedByDefault(MailCategory::codes));
  EXPECT_TRUE(isNotifiedByDefault(MailCategory::notifications));
  EXPECT_FALSE(isNotifiedByDefault(MailCategory::newsletters));
  EXPECT_FALSE(isNotifiedByDefault(MailCategory::spam));
}

TEST(ClassificationSource, userRuleIsStoredAsRule) {
  EXPECT_EQ(wireName(ClassificationSource::userRule), "rule");
  EXPECT_EQ(tryParseClassificationSource(u"rule"), ClassificationSource::userRule);
  EXPECT_EQ(tryParseClassificationSource(u"provider"), ClassificationSource::provider);
  EXPECT_EQ(tryParseClassificationSource(u"heuristics"), ClassificationSource::heuristics);
  // The enumerator's own spelling is not a wire name.
  EXPECT_EQ(tryParseClassificationSource(u"userRule"), std::nullopt);
}

TEST(Classification, textFormNamesCategorySourceAndReason) {
  const Classification c{MailCategory::codes, ClassificationSource::heuristics, "Код подтверждения %1", "123456"};
  // The %1 stays unfilled and the code 123456 does not appear, so comparing text forms says
  // nothing about the code.
  EXPECT_EQ(c.toString(), "Classification(codes, heuristics, Код подтверждения %1)");
}

TEST(MailSignals, normalisesSenderAndHeaderNames) {
  const MailSignals s({.sender = "  Bob.Smith@Mail.Example.COM ",
                       .headers = {{"List-Unsubscribe", "<mailto:x@y>"}, {"X-SPAM-FLAG", "YES"}}});
  EXPECT_EQ(s.sender(), "bob.smith@mail.example.com");
  EXPECT_EQ(s.fromDomain(), "mail.example.com");
  EXPECT_EQ(s.fromLocalPart(), "bob.smith");
  EXPECT_TRUE(s.hasHeader(u"list-unsubscribe"));
  EXPECT_TRUE(s.hasHeader(u"LIST-UNSUBSCRIBE"));
  EXPECT_EQ(s.header(u"x-spam-flag"), "YES");
  EXPECT_EQ(s.header(u"list-id"), std::nullopt);
}

TEST(MailSignals, splitsAtTheLastAtSign) {
  // Splitting at the first "@" would give the domain b"@example.org.
  const MailSignals quoted({.sender = "\"a@b\"@example.org"});
  EXPECT_EQ(quoted.fromDomain(), "example.org");
  EXPECT_EQ(quoted.fromLocalPart(), "\"a@b\"");
  // Without "@" the whole text is the local part.
  const MailSignals bare({.sender = "postmaster"});
  EXPECT_EQ(bare.fromDomain(), "");
  EXPECT_EQ(bare.fromLocalPart(), "postmaster");
}

} // namespace
} // namespace olvik
