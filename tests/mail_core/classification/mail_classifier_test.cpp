/*
 * Drives the classifier through tables of messages, each with the user's rules and the expected
 * category, source, reason and code. The three groups follow the order in which a decision is
 * made: the user's sender rules come first, then the mail server's spam verdict, then points added
 * up for the categories. Many cases start from one personal letter and change only what they are
 * about; the others spell out their own fields.
 */
#include "classification/mail_classifier.h"

#include "support/param_name.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using Fields = MailSignals::Fields;

// The time is fixed because no case has two rules that it could put in order.
SenderRule rule(QString pattern, SenderRuleKind kind, MailCategory category) {
  return {std::move(pattern), kind, category, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc())};
}

// One row of the tables below. An empty rules list means that the user has moved nothing, and an
// empty last member of expected means that no code is found.
struct Case {
  const char *name;
  Fields fields;
  QList<SenderRule> rules;
  Classification expected;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Classify : public ::testing::TestWithParam<Case> {};

TEST_P(Classify, givesCategorySourceReasonAndCode) {
  const Case &c = GetParam();
  const Classification result = MailClassifier().classify(MailSignals(c.fields), SenderRuleBook(c.rules));
  EXPECT_EQ(result.toString().toStdString(), c.expected.toString().toStdString());
  // Compared apart from toString(), which leaves the code out. An absent code becomes "(none)",
  // which keeps it distinct from an empty one and readable in a failure.
  EXPECT_EQ(result.code.value_or(u"(none)"_qs).toStdString(), c.expected.code.value_or(u"(none)"_qs).toStdString());
}

constexpr auto heuristics = ClassificationSource::heuristics;
constexpr auto provider = ClassificationSource::provider;
constexpr auto userRule = ClassificationSource::userRule;

// A stranger's personal message addressed to the user: important +1 +1.
Fields plain(QString sender = u"ivan@company.ru"_qs) {
  // Left as it is, this is important with the reason «Личное письмо», so a case that expects
  // another result shows the effect of what it changed.
  return {.sender = std::move(sender), .subject = u"Встреча в четверг"_qs, .addressedToMe = true, .recipientCount = 1};
}

// Takes the fields by value, so change edits a copy, and a row can set a few fields inside the
// table's initialiser.
Fields with(Fields f, auto change) {
  change(f);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Classify,
    ::testing::Values(
        Case{"addressRuleBeatsJunkFolder",
             with(plain(u"boss@corp.com"_qs), [](Fields &f) { f.inJunk = true; }),
             {rule(u"boss@corp.com"_qs, SenderRuleKind::address, MailCategory::important)},
             {MailCategory::important, userRule, u"Вы перенесли сюда письма этого отправителя"_qs, {}}},
        Case{"domainRuleNamesTheDomain",
             plain(u"news@shop.example.com"_qs),
             {rule(u"example.com"_qs, SenderRuleKind::domain, MailCategory::newsletters)},
             {MailCategory::newsletters, userRule, u"Вы перенесли сюда письма с адресов example.com"_qs, {}}},
        Case{"signInCodeEscapesANewslettersRule",
             with(plain(u"no-reply@shop.ru"_qs), [](Fields &f) { f.subject = u"Код для входа: 123456"_qs; }),
             {rule(u"no-reply@shop.ru"_qs, SenderRuleKind::address, MailCategory::newsletters)},
             {MailCategory::codes, heuristics, u"Код подтверждения"_qs, u"123456"_qs}},
        Case{"signInCodeStaysInSpamByRule",
             with(plain(u"no-reply@shop.ru"_qs), [](Fields &f) { f.subject = u"Код для входа: 123456"_qs; }),
             {rule(u"no-reply@shop.ru"_qs, SenderRuleKind::address, MailCategory::spam)},
             {MailCategory::spam, userRule, u"Вы перенесли сюда письма этого отправителя"_qs, u"123456"_qs}},
        Case{"codeWithoutSecuritySubjectFollowsTheRule",
             with(plain(u"shop@shop.ru"_qs), [](Fields &f) { f.preview = u"Ваш код 4821"_qs; }),
             {rule(u"shop@shop.ru"_qs, SenderRuleKind::address, MailCategory::newsletters)},
             {MailCategory::newsletters, userRule, u"Вы перенесли сюда письма этого отправителя"_qs, u"4821"_qs}}),
    test::byRowName);

// With no rules in these rows, the server's word is the first that can decide. A positive verdict
// gives spam with the source provider, and the reason tells the folder from the headers. A header
// that says no, or cannot be read, is no verdict, and the message goes on to the votes.
INSTANTIATE_TEST_SUITE_P(
    ServerVerdict, Classify,
    ::testing::Values(Case{"junkFolder",
                           with(plain(), [](Fields &f) { f.inJunk = true; }),
                           {},
                           {MailCategory::spam, provider, u"Почтовый сервер положил письмо в «Спам»"_qs, {}}},
                      Case{"spamFlag",
                           with(plain(),
                                [](Fields &f) {
                                  // Mixed case in the name and spaces around the value must not
                                  // hide the flag.
                                  f.headers = {{u"X-Spam-Flag"_qs, u" YES "_qs}};
                                }),
                           {},
                           {MailCategory::spam, provider, u"Спам-фильтр сервера пометил письмо"_qs, {}}},
                      Case{"spamStatus",
                           with(plain(),
                                [](Fields &f) {
                                  // The verdict is the start of the value and the score follows
                                  // it, so comparing the whole value with "yes" would miss it.
                                  f.headers = {{u"x-spam-status"_qs, u"Yes, score=7.1"_qs}};
                                }),
                           {},
                           {MailCategory::spam, provider, u"Спам-фильтр сервера пометил письмо"_qs, {}}},
                      Case{"spamStatusNo",
                           with(plain(),
                                [](Fields &f) {
                                  // The header's presence is not enough: here the filter says the
                                  // message is not spam.
                                  f.headers = {{u"x-spam-status"_qs, u"No, score=0.1"_qs}};
                                }),
                           {},
                           {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
                      Case{"yandexSpam4",
                           with(plain(),
                                [](Fields &f) {
                                  // The leading space must not stop the number from being read. 4
                                  // counts as spam, while 1 in the next case does not.
                                  f.headers = {{u"x-yandex-spam"_qs, u" 4"_qs}};
                                }),
                           {},
                           {MailCategory::spam, provider, u"Спам-фильтр сервера пометил письмо"_qs, {}}},
                      Case{"yandexSpam1",
                           with(plain(),
                                [](Fields &f) {
                                  f.headers = {{u"x-yandex-spam"_qs, u"1"_qs}};
                                }),
                           {},
                           {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
                      Case{"yandexSpamUnreadable",
                           with(plain(),
                                [](Fields &f) {
                                  // The value must be a number as a whole. Taking just the leading
                                  // 4 would turn this personal letter into spam.
                                  f.headers = {{u"x-yandex-spam"_qs, u"4x"_qs}};
                                }),
                           {},
                           {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
                      Case{"spamFlagFromKnownCorrespondentIsVoted",
                           with(plain(),
                                [](Fields &f) {
                                  f.headers = {{u"x-spam-flag"_qs, u"YES"_qs}};
                                  // Earlier correspondence outweighs the server's flag: the same
                                  // header as in spamFlag no longer decides, and the votes choose
                                  // important.
                                  f.knownCorrespondent = true;
                                }),
                           {},
                           {MailCategory::important, heuristics, u"Вы переписывались с этим адресом"_qs, {}}}),
    test::byRowName);

// With no rule and no server verdict, signals add points to the categories and the highest sum
// wins. On equal sums codes goes before important, and important before notifications: the two tie
// rows reach 6 to 6 and 4 to 4. The reason comes from the winner's votes, not from the losers'. A
// winner whose votes carry no reason gets a general one for its category, as in the last two rows.
INSTANTIATE_TEST_SUITE_P(
    Votes, Classify,
    ::testing::Values(
        Case{"notAddressedToMeIsStillPersonal",
             {.sender = u"ivan@company.ru"_qs, .subject = u"Привет"_qs, .recipientCount = 1},
             {},
             {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
        Case{"listUnsubscribeOnly",
             with(plain(),
                  [](Fields &f) {
                    f.headers = {{u"list-unsubscribe"_qs, u"<mailto:u@x.ru>"_qs}};
                  }),
             {},
             {MailCategory::newsletters, heuristics, u"От рассылки можно отписаться"_qs, {}}},
        Case{"autoSubmittedNoIsNotAutomated",
             with(plain(),
                  [](Fields &f) {
                    // "No" is the value for mail that was not sent automatically, so the header's
                    // presence alone must not count. The capital letter shows that case does not
                    // matter.
                    f.headers = {{u"auto-submitted"_qs, u"No"_qs}};
                  }),
             {},
             {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
        Case{"autoSubmitted",
             with(plain(),
                  [](Fields &f) {
                    f.headers = {{u"auto-submitted"_qs, u"auto-generated"_qs}};
                  }),
             {},
             {MailCategory::notifications, heuristics, u"Автоматическое письмо"_qs, {}}},
        // important 1+1, notifications 3 (service) with a subdomain; then a look-alike domain.
        Case{"serviceSubdomain",
             plain(u"ivan@mail.github.com"_qs),
             {},
             {MailCategory::notifications, heuristics, u"Уведомление сервиса"_qs, {}}},
        Case{"serviceLookAlikeDomain",
             plain(u"ivan@notgithub.com"_qs),
             {},
             {MailCategory::important, heuristics, u"Личное письмо"_qs, {}}},
        // important 1 + 3 (free mail), many recipients; notifications 4 (transactional subject).
        Case{"tieOfImportantAndNotificationsIsImportant",
             {.sender = u"anna@mail.ru"_qs, .subject = u"Счёт за ужин"_qs, .addressedToMe = true, .recipientCount = 8},
             {},
             {MailCategory::important, heuristics, u"Письмо от человека"_qs, {}}},
        // codes +6 (security subject) against important 1+4 (reply) +1 = 6: codes wins the tie.
        Case{"tieOfCodesAndImportantIsCodes",
             with(plain(), [](Fields &f) { f.subject = u"Re: новый пароль от wifi"_qs; }),
             {},
             {MailCategory::codes, heuristics, u"Вход, пароль или подтверждение"_qs, {}}},
        Case{"codeWithSecuritySubject",
             {.sender = u"noreply@accounts.example.com"_qs, .subject = u"Your sign-in code is 482913"_qs},
             {},
             {MailCategory::codes, heuristics, u"Код подтверждения"_qs, u"482913"_qs}},
        Case{"codeInPreviewOnly",
             {.sender = u"noreply@example.com"_qs,
              .subject = u"Добро пожаловать"_qs,
              .preview = u"Ваш код: 5512. Он действует 10 минут"_qs},
             {},
             {MailCategory::codes, heuristics, u"В письме есть одноразовый код"_qs, u"5512"_qs}},
        Case{"knownCorrespondentReply",
             with(plain(u"anna@gmail.com"_qs),
                  [](Fields &f) {
                    // Three signals favour important here: the earlier correspondence, the reply
                    // header and the free mail domain. The first supplies the reason.
                    f.knownCorrespondent = true;
                    f.headers = {{u"in-reply-to"_qs, u"<a@b>"_qs}};
                  }),
             {},
             {MailCategory::important, heuristics, u"Вы переписывались с этим адресом"_qs, {}}},
        Case{"replySubjectFromStranger",
             with(plain(), [](Fields &f) { f.subject = u"Отв[2]: встреча"_qs; }),
             {},
             {MailCategory::important, heuristics, u"Ответ в переписке"_qs, {}}},
        Case{"freeMailStranger",
             plain(u"Anna.K@Yandex.RU"_qs),
             {},
             {MailCategory::important, heuristics, u"Письмо от человека"_qs, {}}},
        Case{"gmailImportantLabel",
             with(plain(),
                  [](Fields &f) {
                    f.labels = {u"\\Inbox"_qs, u"\\Important"_qs};
                  }),
             {},
             {MailCategory::important, heuristics, u"Gmail отметил письмо важным"_qs, {}}},
        // Automated mail gets no reply or label votes: 1 - 4 against notifications 3.
        Case{"automatedIgnoresReplyAndLabel",
             with(plain(u"notifications@tracker.io"_qs),
                  [](Fields &f) {
                    // From a person both lines would speak for important, as
                    // replySubjectFromStranger and gmailImportantLabel show; the notifications@
                    // sender takes that effect away.
                    f.subject = u"Re: обсуждение"_qs;
                    f.labels = {u"\\Important"_qs};
                  }),
             {},
             {MailCategory::notifications, heuristics, u"Автоматическое письмо"_qs, {}}},
        Case{"promotionWithEmoji",
             {.sender = u"shop@brand.ru"_qs, .subject = u"🔥 Скидки до 70% 🎁"_qs, .recipientCount = 1},
             {},
             {MailCategory::newsletters, heuristics, u"Реклама или акция"_qs, {}}},
        // Winners whose only votes carry no reason (important 1 - 1 = 0).
        Case{"newsletterWithoutRecordedReason",
             {.sender = u"x@brand.ru"_qs, .subject = u"🔥🎁"_qs},
             {},
             {MailCategory::newsletters, heuristics, u"Рассылка"_qs, {}}},
        Case{"notificationWithoutRecordedReason",
             {.sender = u"x@brand.ru"_qs, .subject = u"Привет"_qs, .headers = {{u"feedback-id"_qs, u"1:2"_qs}}},
             {},
             {MailCategory::notifications, heuristics, u"Уведомление сервиса"_qs, {}}}),
    test::byRowName);

} // namespace
} // namespace olvik
