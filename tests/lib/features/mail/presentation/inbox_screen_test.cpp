/*
 * Loads the inbox page in a window over an application container and checks what the user sees:
 * items on screen, the error view, the selection bar, keyboard refresh and rendered images. Tests
 * write accounts and mail through the container, call show() once, and then drive the view-model
 * found inside the page or the window itself. Items are looked up from the page's root, so show()
 * must come before model() and named(). QML warnings gather in one list that several tests require
 * to be empty. The second fixture repeats its tests for each theme and keeps the images.
 */
#include "account/mail_auth_exception.h"
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/inbox_view_model.h"
#include "features/mail/presentation/mail_list_state.h"
#include "features/mail/presentation/message_selection.h"
#include "imap/imap_mailbox_session.h"

#include "support/coro_test.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::waitUntil;

// The inbox screen alone in a window, over the container as start-up builds
// it (temporary preferences and database, in-memory secrets); no runtime
// runs, so the test decides the accounts' synchronisation status.
class InboxScreen : public ::testing::Test, protected test::TemporaryAppContainer {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  void SetUp() override {
    openContainer();
  }

  // Returns the account as the controller gives it back, whose id the tests then use. An empty
  // name keeps the sender name that exampleAccount() set.
  EmailAccount addAccount(const QString &id, const QString &email, const QString &name = QString()) {
    EmailAccount account = test::exampleAccount(id, email);
    if (!name.isEmpty()) account.senderName = name;
    return await(container->accounts().add(account));
  }

  // Dates count back from the real current time in steps of two minutes, the last subject being
  // the newest: of five, the first is 10 minutes old and the last 2. A single code mail is thus
  // two minutes old, fresh enough for the card.
  void store(const EmailAccount &account, MailCategory category, qint64 firstUid, const QStringList &subjects,
             std::optional<QString> code = std::nullopt) {
    QList<ClassifiedSummary> records;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < subjects.size(); ++i) {
      MailSummary s;
      s.uid = firstUid + i;
      s.date = QDateTime::fromMSecsSinceEpoch(now - (subjects.size() - i) * 120'000);
      s.subject = subjects.at(i);
      s.preview = QStringLiteral("Краткое содержание письма для списка");
      s.from = MailContact{QStringLiteral("news@shop.example"), QStringLiteral("Магазин")};
      records.append({Classification{category, ClassificationSource::heuristics, QStringLiteral("Рассылка"), code}, s});
    }
    await(container->mailCache().upsertMessages(account.id, QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  }

  // The order matters: animations are off, the warning handler is connected and the container is
  // attached before setSource() creates the page, so that warnings from loading are caught too. A
  // failed ASSERT ends only this helper and leaves the calling test running.
  void show(QSize size, const QString &mode = QStringLiteral("light")) {
    container->theme().setAnimationDuration(0);
    container->theme().setMode(mode);
    QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // The page follows the window's size, so a later view.resize() lays it out anew without
    // loading it again.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(container->theme().colors().surface); // the page frame's background in the application
    view.resize(size);
    view.setSource(QUrl(QStringLiteral("qrc:/Olvik/features/mail/presentation/InboxScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Searches the page's object tree by object name; the result is null if the page holds no such
  // view-model.
  InboxViewModel *model() { return view.rootObject()->findChild<InboxViewModel *>(QStringLiteral("inboxViewModel")); }
  QQuickItem *named(const QString &name) { return test::findNamedItem(view.rootObject(), name); }

  // Runs the event loop for 100 ms first, so that pending changes can reach the window before it
  // is captured.
  QImage grab() {
    QTest::qWait(100);
    return view.grabWindow();
  }

  QQuickView view;
  QStringList warnings;
};

TEST_F(InboxScreen, showsTheFilterButtonOnlyWithTwoAccounts) {
  addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"));
  show({600, 800});
  ASSERT_NE(model(), nullptr);
  EXPECT_FALSE(test::onScreen(named(QStringLiteral("accountFilterButton"))));
  // Added while the page is open: the button must appear without the page being loaded again.
  addAccount(QStringLiteral("b"), QStringLiteral("boris@example.ru"));
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("accountFilterButton"))); }));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(InboxScreen, showsTheCodeCardOnlyOnTheImportantTab) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"));
  // The code has its own category and the important tab holds no mail at all; the card shows there
  // all the same.
  store(a, MailCategory::codes, 1, {QStringLiteral("Код подтверждения")}, QStringLiteral("482915"));
  show({600, 800});
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("copyCodeButton"))); }));
  model()->selectTab(QStringLiteral("codes"));
  ASSERT_TRUE(waitUntil([&] { return !test::onScreen(named(QStringLiteral("copyCodeButton"))); }));
  model()->selectTab(QStringLiteral("important"));
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("copyCodeButton"))); }));
}

TEST_F(InboxScreen, f5RefreshesAsAPullDoes) {
  addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"));
  show({600, 800});
  QSignalSpy refreshing(model(), &InboxViewModel::refreshingChanged);
  QTest::keyClick(&view, Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] { return refreshing.count() >= 1; }));
  // Two signals mean the refresh has already begun and ended; with one, it must still be running.
  // Both are right, as the test doesn't control how long a refresh takes.
  EXPECT_TRUE(refreshing.count() == 2 || model()->refreshing());
}

TEST_F(InboxScreen, aFailedQueryShowsTheErrorViewWithTheUsersText) {
  addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"));
  // Renamed before the page loads, so that its first query already fails.
  await(database->run([](SqliteConnection &db) { db.exec("ALTER TABLE messages RENAME TO messages_gone"); }));
  show({600, 800});
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("inboxError"))); }));
  EXPECT_FALSE(model()->errorText().contains(QStringLiteral("messages")));
}

TEST_F(InboxScreen, withMessagesSelectedBackClearsThemAndATabChangeToo) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"));
  store(a, MailCategory::important, 1, {QStringLiteral("Первое"), QStringLiteral("Второе")});
  show({600, 800});
  ASSERT_TRUE(waitUntil([&] { return model()->content() == u"list"; }));
  MessageSelection &selection = container->messageSelection();
  AppRouter &router = container->router();
  // Moves elsewhere and back to branch 0 before the location is noted, so that a back which isn't
  // caught by the selection can show up as a changed location.
  router.push(QStringLiteral("/settings/rules"));
  router.goBranch(0);
  const QString location = router.location();

  selection.toggle(model()->rows()->items().front());
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("inboxSelectionBar"))); }));
  // The selection takes this back for itself. The checks follow without waiting, so clearing it
  // and hiding the bar must happen within the call.
  router.back();
  EXPECT_FALSE(selection.active());
  EXPECT_EQ(router.location(), location) << "back stayed on the screen";
  EXPECT_FALSE(test::onScreen(named(QStringLiteral("inboxSelectionBar"))));

  selection.toggle(model()->rows()->items().front());
  model()->selectTab(QStringLiteral("spam"));
  EXPECT_FALSE(selection.active());
  // Clearing by a tab change must also take down the back handler, or the next back would go to a
  // selection that is already empty.
  EXPECT_EQ(router.backHandler(), nullptr);
}

// Review grabs in both themes: an empty tab with chips under two banners, and
// the code card above a filled list.
class InboxScreenGrabs : public InboxScreen, public ::testing::WithParamInterface<const char *> {
protected:
  // Sets the theme and also ends the image's name, which keeps the light and dark grabs apart.
  QString mode() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(InboxScreenGrabs, emptyTabWithChipsUnderProblemBanners) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"), QStringLiteral("Анна"));
  const EmailAccount b = addAccount(QStringLiteral("b"), QStringLiteral("boris@yandex.ru"));
  store(a, MailCategory::notifications, 1, {QStringLiteral("Заказ доставлен"), QStringLiteral("Оплата прошла")});
  store(b, MailCategory::spam, 1, {QStringLiteral("Вы выиграли")});
  // Both failures are reported before the page exists, so the banners have to come from the status
  // already held, not from a change signal.
  container->syncStatus().finished(a.id, std::make_exception_ptr(MailAuthException(QStringLiteral("no"))));
  container->syncStatus().finished(b.id, std::make_exception_ptr(MailboxConnectionLost()));
  show({600, 860}, mode());
  model()->selectTab(QStringLiteral("codes"));
  ASSERT_TRUE(waitUntil([&] { return model()->chips().size() == 2 && test::onScreen(named(QStringLiteral("chip_spam"))); }));
  ASSERT_TRUE(test::onScreen(named(QStringLiteral("problem_a"))));
  const QImage image = grab();
  // A window that was not painted has very few colours; this catches it without comparing pixels.
  EXPECT_GT(test::colourCount(image), 20);
  test::keepReviewGrab(image, QStringLiteral("inbox-empty-codes-") + mode());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_P(InboxScreenGrabs, filledListWithTheCodeCardWide) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"), QStringLiteral("Анна"));
  addAccount(QStringLiteral("b"), QStringLiteral("boris@yandex.ru"));
  store(a, MailCategory::important, 1,
        {QStringLiteral("Встреча в четверг"), QStringLiteral("Фотографии с отпуска"), QStringLiteral("Отчёт за май"),
         QStringLiteral("Билеты на концерт"), QStringLiteral("Re: план на выходные")});
  store(a, MailCategory::codes, 100, {QStringLiteral("Ваш код для входа")}, QStringLiteral("482915"));
  // mid(0, 3) leaves three of the 150 entries, so the important tab has 5 + 3 = 8 messages. Their
  // dates are as recent as the others', whatever the subject says.
  store(a, MailCategory::important, 200, QStringList(150, QStringLiteral("Старое письмо")).mid(0, 3));
  show({1180, 780}, mode());
  ASSERT_TRUE(waitUntil([&] { return model()->content() == u"list" && test::onScreen(named(QStringLiteral("copyCodeButton"))); }));
  const QImage image = grab();
  // Below the pinned app bar and tabs, not scrolled under them.
  EXPECT_GE(named(QStringLiteral("freshCodeCard"))->mapToScene(QPointF(0, 0)).y(), 124);
  EXPECT_GT(test::colourCount(image), 20);
  test::keepReviewGrab(image, QStringLiteral("inbox-list-wide-") + mode());

  // Narrow, on the tab "Все", where rows carry their category marks.
  view.resize(600, 860);
  model()->selectTab(QString());
  // 8 important messages and the code mail make 9, a count the important tab can't reach, so the
  // wait ends only once "Все" has loaded.
  ASSERT_TRUE(waitUntil([&] { return model()->content() == u"list" && model()->shownCount() == 9; }));
  test::keepReviewGrab(grab(), QStringLiteral("inbox-list-all-narrow-") + mode());
  // No room is left where the code card was.
  QQuickItem *list = named(QStringLiteral("inboxList"));
  // 124 is also the least y allowed for the card above, so the header has shrunk to the part that
  // lies over it.
  EXPECT_EQ(list->property("headerItem").value<QQuickItem *>()->height(), 124);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// Ends the test names with the theme in place of an index; GoogleTest needs these suffixes to be
// unique and free of special characters.
INSTANTIATE_TEST_SUITE_P(Themes, InboxScreenGrabs, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik
