/*
 * Loads the application's QML from its resources into real windows backed by a temporary
 * container, and fails on any warning the engine reports. One test compiles every file, one opens
 * each page of the route table with the dialogs found in it, and one checks the wording and start
 * folder of file dialogs. All views report into one list of warnings, which the tests that go
 * through several views clear after each so that a complaint is charged to the right one.
 */
#include "app/app_container.h"
#include "app/routes.h"
#include "features/accounts/data/accounts_controller.h"
#include "main.h"
#include "shared/widgets/user_folders.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace olvik::test {
namespace {

// Every QML file the application ships, compiled, and every page and dialog
// opened once, over the Qt modules this machine has: an import that the set-up
// does not install shows up here as a warning instead of as a crash in use.
class QmlLoadTest : public ::testing::Test, public TemporaryAppContainer {
protected:
  // The locale is loaded before any QML exists, and the account is stored before a page can look
  // for it. Its id "acc-1" is the one the route values below refer to.
  void SetUp() override {
    loadRussianLocale();
    openContainer();
    EmailAccount account = exampleAccount(QStringLiteral("acc-1"), QStringLiteral("maria@mail.ru"));
    // A port where nothing listens: pages that load mail fail quietly and reach no network.
    account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), 9, ConnectionSecurity::tls};
    account.smtp = ServerEndpoint{QStringLiteral("127.0.0.1"), 9, ConnectionSecurity::tls};
    await(container->accounts().add(account));
    container->theme().setAnimationDuration(0);
  }

  // The warning handler is connected before anything is loaded, so errors from the first load are
  // caught. It captures the fixture, so a view must not outlive it.
  std::unique_ptr<QQuickView> makeView() {
    auto view = std::make_unique<QQuickView>();
    QObject::connect(view->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view->engine());
    // Lets "import Olvik" resolve to the module directory qrc:/Olvik.
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(900, 800);
    return view;
  }

  // Opens the dialog (a Popup or a Qt Quick Dialogs dialog), lets it show, closes it.
  void openOnce(QObject *dialog, QWindow *window) {
    SCOPED_TRACE(dialog->metaObject()->className());
    // A page put into a view by hand is complete before it has a window; in the
    // application the router's loader gives the dialogs theirs.
    if (dialog->inherits("QQuickAbstractDialog")) dialog->setProperty("parentWindow", QVariant::fromValue(window));
    // A failed assertion returns from this helper alone; the calling test goes on with its next
    // dialog.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "open"));
    // Showing may take some turns of the event loop, so visibility is waited for instead of read
    // once.
    EXPECT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }))
        << dialog->metaObject()->className() << " " << dialog->objectName().toStdString();
    drainEvents();
    QMetaObject::invokeMethod(dialog, "close");
    drainEvents();
  }

  QStringList warnings;
};

// Compares class names through the meta-object, which also matches derived types and needs none of
// Qt's private headers.
bool isDialog(const QObject *object) {
  return object->inherits("QQuickPopup") || object->inherits("QQuickAbstractDialog");
}

// The texts of the visible buttons in the window, the overlay of popups included.
void collectButtonTexts(QQuickItem *item, QStringList &texts) {
  // An item hidden by an ancestor is not visible either, so the whole branch can be skipped here.
  if (!item->isVisible()) return;
  if (item->inherits("QQuickAbstractButton")) {
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) texts << text;
  }
  // Walks the visual tree rather than QObject children, since the popup overlay hangs there.
  for (QQuickItem *child : item->childItems()) collectButtonTexts(child, texts);
}

TEST_F(QmlLoadTest, everyShippedQmlFileCompilesWithoutAnError) {
  const std::unique_ptr<QQuickView> view = makeView();
  int files = 0;
  QDirIterator it(QStringLiteral(":/Olvik"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    // The iterator yields ":/Olvik/...", so putting "qrc" in front gives the URL form
    // "qrc:/Olvik/...".
    QQmlComponent component(view->engine(), QUrl(QStringLiteral("qrc") + path));
    EXPECT_TRUE(component.isReady()) << path.toStdString() << ": " << component.errorString().toStdString();
  }
  // Without this a wrong resource path would find no files and the test would pass with nothing
  // compiled.
  EXPECT_GT(files, 50) << "the application's QML was not found in its resources";
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(QmlLoadTest, everyPageOpensWithEachOfItsDialogsWithoutAWarning) {
  // Keyed by route name. A route that is not listed gets an empty map from value(), which suits
  // pages without parameters.
  const QMap<QString, QVariantMap> values{
      {QStringLiteral("/add"), {{QStringLiteral("provider"), QStringLiteral("yandex")}}},
      {QStringLiteral("/settings/account/:id"), {{QStringLiteral("id"), QStringLiteral("acc-1")}}},
      {QStringLiteral("/message/:account/:uid"),
       {{QStringLiteral("account"), QStringLiteral("acc-1")},
        {QStringLiteral("uid"), 1},
        {QStringLiteral("mailbox"), QStringLiteral("INBOX")}}},
  };
  QSet<QString> pages;
  for (const RouteDef &route : routeTable()) {
    // Several routes may share a page; it is opened once, with the values and title of the first
    // such route in the table.
    if (pages.contains(route.page)) continue;
    pages.insert(route.page);
    SCOPED_TRACE(route.page.toStdString());
    const std::unique_ptr<QQuickView> view = makeView();
    // Has to precede setSource(), which creates the root object: properties set later would miss
    // its construction.
    view->setInitialProperties({{QStringLiteral("route"), values.value(route.name)},
                                {QStringLiteral("extra"), QVariant()},
                                {QStringLiteral("title"), route.title}});
    view->setSource(QUrl(QStringLiteral("qrc:/Olvik/") + route.page));
    ASSERT_EQ(view->status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    drainEvents();

    // The dialogs are gathered before the first is opened, because opening one can add objects to
    // the tree being searched.
    QList<QObject *> dialogs;
    for (QObject *object : view->rootObject()->findChildren<QObject *>())
      if (isDialog(object)) dialogs << object;
    for (QObject *dialog : std::as_const(dialogs)) {
      if (dialog->inherits("QQuickFileDialog")) {
        // Never the program's working directory.
        const QUrl folder = dialog->property("currentFolder").toUrl();
        EXPECT_TRUE(folder == UserFolders::home() || folder == UserFolders::downloads())
            << folder.toString().toStdString();
      }
      openOnce(dialog, view.get());
    }
    view.get()->close();
    drainEvents();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    // Reached even when the expectation above fails, so one page's warnings do not fail the pages
    // after it.
    warnings.clear();
  }
  EXPECT_GE(pages.size(), 7);
}

// The stock file dialogs speak Russian, and open where the user keeps files.
TEST_F(QmlLoadTest, theFileDialogsOpenInRussianInTheUsersFolders) {
  struct Row {
    // The first two fields are QML names pasted into the probe below; the third is the button text
    // expected in the window.
    const char *mode;
    const char *folder;
    const char *accept;
  };
  // Qt 6.4's own save dialog keeps the open dialog's button; ours names it (MessageBodyParts.qml).
  const Row rows[] = {
      {"OpenFiles", "home", "Открыть"}, {"OpenFile", "home", "Открыть"}, {"SaveFile", "downloads", "Открыть"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mode);
    const std::unique_ptr<QQuickView> view = makeView();
    QQmlComponent component(view->engine());
    // The first row, for instance, yields "FileDialog.OpenFiles" and "UserFolders.home". The URL
    // places the probe in the module's own directory, as if it were one of its files.
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Dialogs\nimport Olvik\n"
                       "Item { property alias dialog: dialog\n"
                       "  FileDialog { id: dialog; fileMode: FileDialog.%1; currentFolder: UserFolders.%2 } }")
            .arg(QString::fromLatin1(row.mode), QString::fromLatin1(row.folder))
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/Olvik/probe.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    auto *item = qobject_cast<QQuickItem *>(root.get());
    ASSERT_NE(item, nullptr);
    // Sets the visual parent only. Ownership stays with `root`, which is released further down
    // while the view and its engine still exist.
    item->setParentItem(view->contentItem());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QObject *dialog = root->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(view.get()));
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "open"));
    QStringList texts;
    // Buttons may appear after the dialog does, so the texts are collected anew on each try.
    // Clearing them first leaves the last attempt for the failure message.
    ASSERT_TRUE(waitUntil([&] {
      texts.clear();
      collectButtonTexts(view->contentItem(), texts);
      return texts.contains(QString::fromUtf8(row.accept));
    })) << texts.join(u", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Отмена"))) << texts.join(u", ").toStdString();
    // Catches a half-translated dialog, where the expected text is present beside an English one.
    for (const char *english : {"Open", "Save", "Cancel"})
      EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << texts.join(u", ").toStdString();
    const QUrl expected = QString::fromLatin1(row.folder) == u"home" ? UserFolders::home() : UserFolders::downloads();
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), expected);
    EXPECT_NE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::currentPath()));
    QMetaObject::invokeMethod(dialog, "close");
    drainEvents();
    // Destroyed before the warnings are checked, so that complaints raised while the dialog is
    // torn down count for this row.
    root.reset();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    warnings.clear();
  }
}

} // namespace
} // namespace olvik::test
