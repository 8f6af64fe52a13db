/*
 * Loads the mailboxes page or a single folder's page into a window and checks its rows, unread
 * counts, navigation and empty state, once in the light and once in the dark theme. A test first
 * writes accounts, folders and messages through the container, then calls show() and polls until
 * the page has caught up with the cache. keep() stores grabs for people to look at along the way.
 * Each test ends by requiring that the QML engine gave no warnings, which show() starts collecting
 * before the page loads.
 */
#include "app/app_container.h"
#include "core/storage/mail_cache.h"
#include "core/theme/lucide.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/mail/presentation/folders/folder_view_model.h"
#include "support/coro_test.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::waitUntil;

// The path identifies the folder in the cache and in the row's object name, while the readable
// title is stored beside it. Tests therefore find the row by this string and check the title
// separately.
const QString kReports = QStringLiteral("&BCAEMAQxBD4EQgQw-/&BB4EQgRHBFEEQgRL-");

// The mailboxes and folder screens alone in a window, over the container as
// start-up builds it; no runtime runs. Grabs in both themes, wide and narrow.
class FolderScreens : public ::testing::TestWithParam<const char *>, protected test::TemporaryAppContainer {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }
  void SetUp() override { openContainer(); }

  // The parameter serves as the theme mode and as the suffix of the grab's name, so the two themes
  // do not overwrite each other's grabs.
  QString mode() const { return QString::fromLatin1(GetParam()); }

  EmailAccount addAccount(const QString &id, const QString &email) {
    return await(container->accounts().add(test::exampleAccount(id, email)));
  }

  // The last number of each entry is stored with the folder. For kReports it is 2, while the
  // mailboxes test expects 5 from the messages themselves, so the two sources cannot be mistaken
  // for each other.
  void storeFolders(const QString &accountId) {
    await(container->mailCache().saveMailboxes(
        accountId, {MailFolder{accountId, QStringLiteral("INBOX"), QStringLiteral("INBOX"), MailboxRole::inbox, 12},
                    MailFolder{accountId, QStringLiteral("Sent"), QStringLiteral("Sent"), MailboxRole::sent, 0},
                    MailFolder{accountId, QStringLiteral("Junk"), QStringLiteral("Junk"), MailboxRole::junk, 3},
                    MailFolder{accountId, kReports, QStringLiteral("Отчёты"), MailboxRole::other, 2}}));
  }

  // Stores messages with uids 1 to count, one hour apart and oldest first: with 14 of them, uid 1
  // is 14 hours old and uid 14 is one hour old.
  void storeMessages(const QString &accountId, int count) {
    QList<ClassifiedSummary> records;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
      MailSummary s;
      s.uid = i + 1;
      s.date = QDateTime::fromMSecsSinceEpoch(now - (count - i) * 3'600'000);
      s.subject = QStringLiteral("Отчёт за неделю %1").arg(i + 1);
      s.preview = QStringLiteral("Цифры продаж и планы на следующую неделю");
      // Every third message is unseen, starting with the first. With 14 messages these are i = 0,
      // 3, 6, 9 and 12, which makes five.
      s.seen = i % 3 != 0;
      s.from = MailContact{QStringLiteral("boss@example.ru"), QStringLiteral("Начальник")};
      records.append({Classification{MailCategory::important, ClassificationSource::heuristics,
                                     QStringLiteral("Личное письмо"), std::nullopt},
                      s});
    }
    await(container->mailCache().upsertMessages(accountId, kReports, MailboxRole::other, 1, records));
  }

  // Opens one page with the given route. The order matters: warnings are connected before
  // setSource() so that loading errors are caught, and the initial properties have to be set by
  // then because they are applied while the root item is created. It returns void, as the ASSERT
  // macros require.
  void show(const QString &page, QSize size, const QVariantMap &route = {}) {
    container->theme().setAnimationDuration(0);
    container->theme().setMode(mode());
    QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(container->theme().colors().surface);
    view.resize(size);
    view.setInitialProperties({{QStringLiteral("route"), route}});
    view.setSource(QUrl(QStringLiteral("qrc:/Olvik/features/mail/presentation/folders/") + page));
    ASSERT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  QQuickItem *named(const QString &name) { return test::findNamedItem(view.rootObject(), name); }

  // Waits for the picture to settle before grabbing it. More than 20 distinct colours are
  // required, which a blank or barely drawn window would not reach.
  void keep(const QString &name) {
    const QImage image = test::settledGrab(view);
    EXPECT_GT(test::colourCount(image), 20);
    test::keepReviewGrab(image, name + u'-' + mode());
  }

  // The container belongs to a base class, so the view and its engine, as members of this class,
  // are destroyed before it.
  QQuickView view;
  QStringList warnings;
};

TEST_P(FolderScreens, theMailboxesListEachAccountsFoldersWithTheirUnreadCounts) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@yandex.ru"));
  addAccount(QStringLiteral("b"), QStringLiteral("boris@mail.ru"));
  storeFolders(a.id);
  // Unread counts are those of the cached unseen messages: five here.
  storeMessages(a.id, 14);
  show(QStringLiteral("FoldersScreen.qml"), {600, 860});
  ASSERT_TRUE(waitUntil([&] {
    // The row is looked up again on each poll, because it does not exist until the page has read
    // the folders.
    QQuickItem *row = named(QStringLiteral("folderRow-") + kReports);
    return test::onScreen(row) && row->property("unread").toInt() == 5;
  }));
  QQuickItem *reports = named(QStringLiteral("folderRow-") + kReports);
  EXPECT_EQ(reports->property("text").toString(), QStringLiteral("Отчёты"));
  // The inbox was stored under the name INBOX but shows a title of the app's own, while the folder
  // with the role other shows its stored name.
  EXPECT_EQ(named(QStringLiteral("folderRow-INBOX"))->property("text").toString(), QStringLiteral("Входящие"));
  // A count only where there is unread mail.
  EXPECT_NE(test::findNamedItem(reports, QStringLiteral("unreadCount")), nullptr);
  // For a folder without unread mail the count item is not created at all, so the check is for
  // null and not for visibility.
  EXPECT_EQ(test::findNamedItem(named(QStringLiteral("folderRow-Sent")), QStringLiteral("unreadCount")), nullptr);
  // The account not synchronised yet says so in its card.
  QQuickItem *fresh = named(QStringLiteral("accountFolders-boris@mail.ru"));
  ASSERT_NE(fresh, nullptr);
  QQuickItem *note = test::findNamedItem(fresh, QStringLiteral("noFoldersText"));
  ASSERT_NE(note, nullptr);
  // The note exists in both cards and differs only in visibility, so finding it proves nothing
  // yet.
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(
      test::findNamedItem(named(QStringLiteral("accountFolders-anna@yandex.ru")), QStringLiteral("noFoldersText"))
          ->isVisible());
  keep(QStringLiteral("folders-narrow"));
  view.resize(1180, 780);
  keep(QStringLiteral("folders-wide"));

  // A row opens the folder's page; the account's head its settings.
  QTest::mouseClick(&view, Qt::LeftButton, {}, reports->mapToScene(QPointF(40, 20)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return container->router().location().startsWith(QStringLiteral("/folders/folder")); }));
  // The title travels percent-encoded in the route's query, so the folder page can show it without
  // a lookup.
  EXPECT_TRUE(container->router().location().contains(QStringLiteral("title=%D0%9E%D1%82%D1%87%D1%91%D1%82%D1%8B")));
  QQuickItem *head = named(QStringLiteral("accountRow-boris@mail.ru"));
  QTest::mouseClick(&view, Qt::LeftButton, {}, head->mapToScene(QPointF(40, 20)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return container->router().location() == QStringLiteral("/settings/account/b"); }));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_P(FolderScreens, aFolderShowsItsRowsAndAnEmptyOneSaysSo) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@yandex.ru"));
  storeFolders(a.id);
  storeMessages(a.id, 14);
  // The route carries what the folder page needs: the account's id and the folder's path to find
  // the rows, and the title for its head.
  show(QStringLiteral("FolderScreen.qml"), {600, 860},
       {{QStringLiteral("account"), a.id},
        {QStringLiteral("path"), kReports},
        {QStringLiteral("title"), QStringLiteral("Отчёты")}});
  auto *vm = view.rootObject()->findChild<FolderViewModel *>(QStringLiteral("folderViewModel"));
  ASSERT_NE(vm, nullptr);
  ASSERT_TRUE(waitUntil([&] { return vm->content() == FolderViewModel::List && vm->shownCount() == 14; }));
  EXPECT_EQ(named(QStringLiteral("folderTitle"))->property("text").toString(), QStringLiteral("Отчёты"));
  keep(QStringLiteral("folder-narrow"));
  view.resize(1180, 780);
  keep(QStringLiteral("folder-wide"));
  // The narrower list pane re-wraps the error line into more lines; the list
  // still shows its top.
  QQuickItem *list = named(QStringLiteral("folderList"));
  // A list view's content need not start at zero, so being at the top means contentY equals
  // originY.
  EXPECT_EQ(list->property("contentY").toReal(), list->property("originY").toReal());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_P(FolderScreens, anEmptyFolderShowsItsRolesIcon) {
  const EmailAccount a = addAccount(QStringLiteral("a"), QStringLiteral("anna@yandex.ru"));
  storeFolders(a.id);
  // The junk folder was stored without messages, so the page ends in its empty state.
  show(QStringLiteral("FolderScreen.qml"), {600, 860},
       {{QStringLiteral("account"), a.id},
        {QStringLiteral("path"), QStringLiteral("Junk")},
        {QStringLiteral("title"), QStringLiteral("Спам")}});
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("folderEmpty"))); }));
  // Waited for separately from the empty state, as the icon depends on the folder's role. The
  // route holds no role, only account, path and title.
  ASSERT_TRUE(waitUntil(
      [&] { return named(QStringLiteral("folderEmpty"))->property("icon").toInt() == int(lucide::ShieldAlert); }));
  keep(QStringLiteral("folder-empty-narrow"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, FolderScreens, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik
