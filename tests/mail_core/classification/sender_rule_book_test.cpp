/*
 * Checks how a book of sender rules finds, learns, replaces and removes rules. A lookup tries the
 * exact address, then the domain, then its parents, and stops before the top-level domain.
 * Learning and removing return a new book and leave the old one alone, so the caller must keep the
 * result. A rule is identified by its key, the kind plus the pattern, while its time sets the
 * order of the list and takes no part in equality.
 */
#include "classification/sender_rule_book.h"

#include "support/param_name.h"
#include "util/clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik {
namespace {

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

SenderRule address(QString pattern, MailCategory category, qint64 ms = 1000) {
  return {std::move(pattern), SenderRuleKind::address, category, at(ms)};
}
SenderRule domain(QString pattern, MailCategory category, qint64 ms = 1000) {
  return {std::move(pattern), SenderRuleKind::domain, category, at(ms)};
}

// Expected rules are written as keys, because a key shows both kind and pattern.
struct MatchRow {
  const char16_t *sender;
  const char16_t *expectedKey; // nullptr: no rule
};

void PrintTo(const MatchRow &row, std::ostream *os) { *os << QString::fromUtf16(row.sender).toStdString(); }

class Match : public ::testing::TestWithParam<MatchRow> {};

// The rules overlap, so several could apply to one sender and the key found shows which was tried
// first. The rule for com must not match a sender at all.
TEST_P(Match, findsAddressThenDomainThenParentDomain) {
  const SenderRuleBook book({address(u"boss@corp.example.com"_qs, MailCategory::important),
                             domain(u"example.com"_qs, MailCategory::notifications),
                             domain(u"corp.example.com"_qs, MailCategory::newsletters),
                             domain(u"com"_qs, MailCategory::spam), address(u"postmaster"_qs, MailCategory::spam)});
  const std::optional<SenderRule> rule = book.match(QString::fromUtf16(GetParam().sender));
  // A null key asks for no rule. Otherwise a lookup that finds nothing yields an empty key, and
  // the check fails without reading an empty optional.
  if (!GetParam().expectedKey)
    EXPECT_EQ(rule, std::nullopt);
  else
    EXPECT_EQ(rule ? rule->key() : QString(), QString::fromUtf16(GetParam().expectedKey));
}

INSTANTIATE_TEST_SUITE_P(Table, Match,
                         ::testing::Values(MatchRow{u" Boss@Corp.Example.COM ", u"address:boss@corp.example.com"},
                                           MatchRow{u"other@corp.example.com", u"domain:corp.example.com"},
                                           MatchRow{u"x@mail.corp.example.com", u"domain:corp.example.com"},
                                           MatchRow{u"x@shop.example.com", u"domain:example.com"},
                                           MatchRow{u"x@example.com", u"domain:example.com"},
                                           // The top-level domain alone is never looked up.
                                           MatchRow{u"x@other.com", nullptr}, MatchRow{u"x@localhost", nullptr},
                                           // Without "@" only an address rule applies.
                                           MatchRow{u"postmaster", u"address:postmaster"},
                                           MatchRow{u"example.com", nullptr}, MatchRow{u"", nullptr},
                                           MatchRow{u"x@", nullptr}),
                         [](const auto &info) { return test::paramName(info.index, QStringView(info.param.sender)); });

TEST(SenderRuleBook, learnsADomainRuleAtTheThirdAddressOfACorporateDomain) {
  ManualClock clock(5000);
  SenderRuleBook book;
  book = book.learn(u"a@corp.ru", MailCategory::newsletters, clock);
  book = book.learn(u"b@corp.ru", MailCategory::newsletters, clock);
  // An address of another category and one of a look-alike domain do not count.
  book = book.learn(u"c@corp.ru", MailCategory::spam, clock);
  book = book.learn(u"d@notcorp.ru", MailCategory::newsletters, clock);
  // Only a and b count so far: c is spam and d has another domain, so the threshold of three is
  // not reached.
  EXPECT_EQ(book.match(u"z@corp.ru"), std::nullopt);

  // Moves the time to 5010, which sets the rules learnt next apart from the earlier ones.
  clock.advance(std::chrono::milliseconds(10));
  book = book.learn(u" E@Corp.RU ", MailCategory::newsletters, clock);
  const std::optional<SenderRule> rule = book.match(u"z@corp.ru");
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule, domain(u"corp.ru"_qs, MailCategory::newsletters));
  EXPECT_EQ(rule->updatedAt, at(5010));
  // Equal moments in different time zones compare equal, so UTC needs its own check.
  EXPECT_EQ(rule->updatedAt.timeSpec(), Qt::UTC);
  EXPECT_EQ(book.match(u"e@corp.ru")->kind, SenderRuleKind::address);
  // Newest first; the domain rule before the address rule learnt with it.
  const QList<SenderRule> rules = book.rules();
  // Five address rules, a to e, and the domain rule.
  ASSERT_EQ(rules.size(), 6);
  EXPECT_EQ(rules[0].key(), u"domain:corp.ru");
  EXPECT_EQ(rules[1].key(), u"address:e@corp.ru");
}

TEST(SenderRuleBook, neverLearnsADomainRuleForFreeMail) {
  ManualClock clock;
  SenderRuleBook book;
  for (const char16_t *sender : {u"a@gmail.com", u"b@gmail.com", u"c@gmail.com", u"d@gmail.com"})
    book = book.learn(sender, MailCategory::spam, clock);
  // Four addresses pass the threshold of three, yet there are just four rules, one for each
  // address.
  EXPECT_EQ(book.size(), 4);
  EXPECT_EQ(book.match(u"z@gmail.com"), std::nullopt);
}

TEST(SenderRuleBook, learningAgainReplacesTheAddressRule) {
  ManualClock clock;
  const SenderRuleBook book = SenderRuleBook().learn(u"a@x.ru", MailCategory::spam, clock);
  // The clock has not moved, so the new rule replaces the old one without needing a later time.
  const SenderRuleBook moved = book.learn(u"a@x.ru", MailCategory::important, clock);
  EXPECT_EQ(moved.size(), 1);
  EXPECT_EQ(moved.match(u"a@x.ru")->category, MailCategory::important);
  EXPECT_EQ(book.match(u"a@x.ru")->category, MailCategory::spam); // the old book is unchanged
}

TEST(SenderRuleBook, removeDropsTheKeyAndIgnoresUnknownRules) {
  const SenderRuleBook book({address(u"a@x.ru"_qs, MailCategory::spam), domain(u"x.ru"_qs, MailCategory::spam)});
  // The key decides, not the category or the time.
  const SenderRuleBook without = book.remove(address(u"a@x.ru"_qs, MailCategory::important, 99));
  EXPECT_EQ(without.size(), 1);
  // With the address rule gone, the domain rule answers for the same sender.
  EXPECT_EQ(without.match(u"a@x.ru")->kind, SenderRuleKind::domain);
  EXPECT_EQ(book.remove(address(u"b@x.ru"_qs, MailCategory::spam)), book);
}

TEST(SenderRuleBook, laterRuleWithTheSameKeyWins) {
  const SenderRuleBook book(
      {address(u"a@x.ru"_qs, MailCategory::spam, 1), address(u"a@x.ru"_qs, MailCategory::codes, 2)});
  EXPECT_EQ(book.size(), 1);
  EXPECT_EQ(book.match(u"a@x.ru")->category, MailCategory::codes);
}

TEST(SenderRuleBook, rulesAreNewestFirst) {
  // Given out of order, with times 1, 3 and 2, so the book must sort them.
  const SenderRuleBook book({address(u"old@x.ru"_qs, MailCategory::spam, 1),
                             address(u"new@x.ru"_qs, MailCategory::spam, 3),
                             domain(u"y.ru"_qs, MailCategory::spam, 2)});
  QStringList keys;
  for (const SenderRule &rule : book.rules()) keys << rule.key();
  EXPECT_EQ(keys, (QStringList{u"address:new@x.ru"_qs, u"domain:y.ru"_qs, u"address:old@x.ru"_qs}));
}

TEST(SenderRule, jsonHasWireNamesAndMilliseconds) {
  const SenderRule rule = domain(u"corp.ru"_qs, MailCategory::notifications, 1'700'000'000'123);
  // Comparing the dumped text fixes the key order as well; a plain nlohmann::json would sort the
  // keys and begin with category.
  EXPECT_EQ(rule.toJson().dump(),
            R"({"pattern":"corp.ru","kind":"domain","category":"notifications","updatedAt":1700000000123})");
  EXPECT_EQ(tryParseSenderRuleKind(u"domain"), SenderRuleKind::domain);
  EXPECT_EQ(tryParseSenderRuleKind(u"Domain"), std::nullopt);
}

TEST(SenderRule, equalityIgnoresTheTime) {
  EXPECT_EQ(address(u"a@x.ru"_qs, MailCategory::spam, 1), address(u"a@x.ru"_qs, MailCategory::spam, 2));
  EXPECT_NE(address(u"a@x.ru"_qs, MailCategory::spam), address(u"a@x.ru"_qs, MailCategory::codes));
  // The same pattern as an address and as a domain makes two different rules.
  EXPECT_NE(address(u"x.ru"_qs, MailCategory::spam), domain(u"x.ru"_qs, MailCategory::spam));
}

} // namespace
} // namespace olvik
