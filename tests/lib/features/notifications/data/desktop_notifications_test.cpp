/*
 * Checks how new mail turns into desktop notifications and how a click on one comes back as a
 * MailPush. DesktopNotifications runs against a FakeNotifier, which keeps each notification it
 * accepts in `shown` and can be scripted to have no service or to refuse a show. Mail built by
 * record() and newMail() goes into show(), and the tests read the titles, bodies, ids and payloads
 * that reached the fake. For the way back, click() emits a payload, and the handler given to
 * initialize() collects what was decoded from it. That handler has to be registered before a click
 * can be observed, so the fixture does it in SetUp.
 */
#include "features/notifications/data/desktop_notifications.h"

#include "features/notifications/data/desktop_notifier.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik {
namespace {

using test::await;
using C = MailCategory;

// Records what it is asked to show; `answers` is what its initialisations
// answer in turn (the last one repeats), `refuseAt` the show that fails.
class FakeNotifier final : public DesktopNotifier {
public:
  QCoro::Task<bool> initialize() override {
    ++initializations;
    // The counter is raised first, so call n reads entry n - 1, clamped to the last one. With
    // {false, false, true} the calls answer false, false, true, and then true from there on.
    // `answers` must keep at least one entry, as an empty list would give index -1.
    const bool answer = answers.at(std::min<qsizetype>(initializations - 1, answers.size() - 1));
    co_return answer;
  }
  QCoro::Task<> show(DesktopNotification notification) override {
    // The check comes before the append, so a refused notification is not recorded and the size
    // stays put; a further show would be refused too. The default of -1 never equals a size, so
    // nothing is refused unless a test asks for it.
    if (shown.size() == refuseAt) throw std::runtime_error("отказ службы уведомлений");
    shown.append(notification);
    co_return;
  }
  void click(const QByteArray &payload) { Q_EMIT activated(payload); }

  QList<bool> answers{true};
  int initializations = 0;
  qsizetype refuseAt = -1;
  QList<DesktopNotification> shown;
};

ClassifiedSummary record(qint64 uid, MailCategory category, QString subject, MailContact from,
                         std::optional<QString> code = std::nullopt, bool seen = false) {
  ClassifiedSummary r;
  r.summary.uid = uid;
  r.summary.subject = std::move(subject);
  r.summary.from = std::move(from);
  r.summary.seen = seen;
  r.classification.category = category;
  r.classification.code = std::move(code);
  return r;
}

NewMail newMail(QList<ClassifiedSummary> records, bool notificationsEnabled = true) {
  // The folder repeats the account's id "acc", so a payload's accountId is the same whichever of
  // the two it is read from.
  NewMail mail{test::testAccount(QStringLiteral("acc")), {}, std::move(records)};
  mail.folder.accountId = QStringLiteral("acc");
  mail.folder.path = QStringLiteral("INBOX");
  mail.account.notificationsEnabled = notificationsEnabled;
  return mail;
}

// The flag at the end is the hidden-text choice: false lets the sender's subject and code appear.
const NotificationChoices kDefaultChoices{{C::important, C::codes, C::notifications}, false};

class DesktopNotificationsTest : public ::testing::Test {
protected:
  // Declared before `notifications`, which is constructed with a reference to it and is destroyed
  // first.
  FakeNotifier notifier;
  DesktopNotifications notifications{notifier};
  QList<MailPush> taps;

  void SetUp() override {
    await(notifications.initialize([this](const MailPush &push) { taps.append(push); }));
  }

  QStringList shownTexts() const {
    QStringList texts;
    for (const DesktopNotification &n : notifier.shown) texts << n.title + QStringLiteral(" | ") + n.body;
    return texts;
  }
};

// Of five records, three are shown. Record 2 falls out because newsletters is not among the chosen
// categories, record 4 because it is already seen. The titles cover the sender fallbacks: a
// display name, then the part of the address before the @ ("robot"), then the whole address when
// nothing precedes the @ ("@odd"). Record 3 has a code and an empty subject, so its body joins the
// code with the no-subject text.
TEST_F(DesktopNotificationsTest, showsOneNotificationPerUnseenMessageOfANotifiedCategory) {
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  const MailContact bare{QStringLiteral("robot@shop.example"), std::nullopt};
  await(
      notifications.show(newMail({
                             record(1, C::important, QStringLiteral("Встреча"), anna),
                             record(2, C::newsletters, QStringLiteral("Скидки"), anna),
                             record(3, C::codes, QString(), bare, QStringLiteral("4821")),
                             record(4, C::important, QStringLiteral("Прочитано"), anna, std::nullopt, true),
                             record(5, C::notifications, QStringLiteral("Заказ"), {QStringLiteral("@odd"), QString()}),
                         }),
                         kDefaultChoices));
  EXPECT_EQ(shownTexts(), (QStringList{"Анна | Встреча", "robot | Код 4821 · (без темы)", "@odd | Заказ"}));
  ASSERT_EQ(notifier.shown.size(), 3);
  // Both sides are parsed, so key order and spacing do not matter. The uid travels as the string
  // "3", not as a number.
  EXPECT_EQ(json::Json::parse(notifier.shown[1].payload.toStdString()),
            json::Json::parse(R"({"type":"mail","accountId":"acc","mailbox":"INBOX","uid":"3","category":"codes",
                                  "code":"4821"})"));
}

// Uid 7 is shown in two separate calls and uid 8 once, so entries 0 and 1 must share an id and
// entry 2 must differ. The id also depends on the account, since equal uids occur in different
// accounts, and it stays below 2^30.
TEST_F(DesktopNotificationsTest, theSameMessageAlwaysGetsTheSameIdAndOthersDiffer) {
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  await(notifications.show(newMail({record(7, C::important, QStringLiteral("Раз"), anna)}), kDefaultChoices));
  await(notifications.show(newMail({record(7, C::important, QStringLiteral("Раз"), anna),
                                    record(8, C::important, QStringLiteral("Два"), anna)}),
                           kDefaultChoices));
  ASSERT_EQ(notifier.shown.size(), 3);
  EXPECT_EQ(notifier.shown[0].id, notifier.shown[1].id);
  EXPECT_NE(notifier.shown[1].id, notifier.shown[2].id);
  EXPECT_LT(notifier.shown[0].id, 1u << 30);
  EXPECT_EQ(notificationId(QStringLiteral("acc"), 7), notifier.shown[0].id); // not tied to this run
  EXPECT_NE(notificationId(QStringLiteral("acc2"), 7), notificationId(QStringLiteral("acc"), 7));
}

TEST_F(DesktopNotificationsTest, followsTheAccountSwitchAndTheHiddenTextChoice) {
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  const QList<ClassifiedSummary> records{record(1, C::codes, QStringLiteral("Ваш код"), anna, QStringLiteral("555"))};
  // With the account's switch off nothing is shown, although codes is a chosen category.
  await(notifications.show(newMail(records, false), kDefaultChoices));
  EXPECT_TRUE(notifier.shown.isEmpty());

  // Hiding the text keeps the sender as the title but replaces the body with a neutral phrase. The
  // code has to be left out of the payload as well, not just out of the visible text.
  await(notifications.show(newMail(records), {kDefaultChoices.categories, true}));
  EXPECT_EQ(shownTexts(), QStringList{"Анна | Новое письмо"});
  ASSERT_EQ(notifier.shown.size(), 1);
  EXPECT_FALSE(notifier.shown[0].payload.contains("555"));
}

TEST_F(DesktopNotificationsTest, aRefusedNotificationEndsTheCall) {
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  // The first show finds an empty list and passes; the second finds size 1 and throws. The
  // exception must come out of show() to the caller, while the notification already shown stays.
  notifier.refuseAt = 1;
  EXPECT_THROW(await(notifications.show(newMail({record(1, C::important, QStringLiteral("1"), anna),
                                                 record(2, C::important, QStringLiteral("2"), anna),
                                                 record(3, C::important, QStringLiteral("3"), anna)}),
                                        kDefaultChoices)),
               std::runtime_error);
  EXPECT_EQ(shownTexts(), QStringList{"Анна | 1"});
}

TEST_F(DesktopNotificationsTest, aClickHandsTheMessageItNamesToTheLatestHandler) {
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  await(notifications.show(newMail({record(12, C::codes, QStringLiteral("Код"), anna, QStringLiteral("99"))}),
                           kDefaultChoices));
  notifier.click(notifier.shown.at(0).payload);
  // An empty payload, text that is not JSON, and JSON that is not an object must all be dropped
  // without reaching the handler or throwing. That leaves the one tap from the genuine payload,
  // whose uid is a number again.
  notifier.click({});
  notifier.click("not json");
  notifier.click("[1]");
  ASSERT_EQ(taps.size(), 1);
  EXPECT_EQ(taps[0], (MailPush{QStringLiteral("mail"), QStringLiteral("acc"), QStringLiteral("INBOX"), 12, C::codes,
                               QStringLiteral("99")}));

  QList<MailPush> later;
  await(notifications.initialize([&later](const MailPush &push) { later.append(push); }));
  EXPECT_EQ(notifier.initializations, 1); // ready already: not asked again
  // The payload was made before the handler changed, yet it goes to the new handler alone: `taps`
  // stays at 1.
  notifier.click(notifier.shown.at(0).payload);
  EXPECT_EQ(taps.size(), 1);
  EXPECT_EQ(later.size(), 1);
}

// No service at the start: nothing is shown and nothing fails; the next call
// asks again, and a service that came meanwhile gets the notification.
TEST(DesktopNotificationsStart, aMissingServiceIsAskedAgainOnTheNextCall) {
  // Built without the fixture, whose SetUp would already have initialised successfully with the
  // default answer.
  FakeNotifier notifier;
  // The three answers are used up by initialize(), the first show() and the second show(), so the
  // message is shown on the second attempt and the count ends at 3.
  notifier.answers = {false, false, true};
  DesktopNotifications notifications(notifier);
  await(notifications.initialize([](const MailPush &) {}));
  EXPECT_FALSE(notifications.ready());
  const MailContact anna{QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
  const NewMail mail = newMail({record(1, C::important, QStringLiteral("Привет"), anna)});
  await(notifications.show(mail, kDefaultChoices));
  EXPECT_TRUE(notifier.shown.isEmpty());
  await(notifications.show(mail, kDefaultChoices));
  EXPECT_EQ(notifier.shown.size(), 1);
  EXPECT_EQ(notifier.initializations, 3);
  EXPECT_TRUE(await(notifications.canShow()));
}

} // namespace
} // namespace olvik
