#include "app/app_container.h"
#include "support/mail_screen_stand_ins.h"
#include "support/quick_harness.h"
#include "support/wait_until.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::waitUntil;

// A missing item counts as not shown, so a negative check passes both when an item is hidden and
// when it was never made. The width test also rejects an item that is visible but has been given
// no room.
bool shown(QQuickItem *item) { return item && item->isVisible() && item->width() > 0; }

// The root view with an account, so the router shows the home shell.
struct Shell {
  test::MailScreenStandIns standIns;
  AppContainer container{{}, true};
  QQuickView view;

  explicit Shell(int width) {
    standIns.provideTo(container.registry());
    container.theme().setAnimationDuration(0);
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(width, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
    view.show();
  }
  QQuickItem *named(const QString &name) { return test::findNamedItem(view.contentItem(), name); }
};

TEST(HomeShell, crossing840PixelsSwapsRailAndBottomBarAndKeepsEveryBranchStack) {
  Shell shell(839);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  ASSERT_EQ(shell.view.status(), QQuickView::Ready);
  Router &router = shell.container.router();
  // This builds history in two branches before any resize. The folder page goes on branch 1 and
  // the rules page on branch 2, which stays current.
  router.push(QStringLiteral("/folders/folder?account=a&path=Work"));
  router.goBranch(2);
  router.push(QStringLiteral("/settings/rules"));
  QQuickItem *branches = shell.named(QStringLiteral("branches"));
  ASSERT_NE(branches, nullptr);
  ASSERT_TRUE(waitUntil([&] { return shown(shell.named(QStringLiteral("navigationBar"))); }));
  EXPECT_FALSE(shown(shell.named(QStringLiteral("sideRail"))));
  EXPECT_FALSE(shown(shell.named(QStringLiteral("composeButton")))); // not on the settings branch

  shell.view.resize(840, 700);
  ASSERT_TRUE(waitUntil([&] { return shown(shell.named(QStringLiteral("sideRail"))); }));
  EXPECT_FALSE(shown(shell.named(QStringLiteral("navigationBar"))));
  // The same pointer after the resize shows that the stacks were kept. A rebuilt item would have
  // lost the pages pushed above.
  EXPECT_EQ(shell.named(QStringLiteral("branches")), branches); // the same stacks, not rebuilt
  EXPECT_EQ(router.location(), QStringLiteral("/settings/rules"));
  // The two entries are the first page of the branch and the folder page pushed on it.
  EXPECT_EQ(router.branch(1)->count(), 2);

  shell.view.resize(839, 700);
  ASSERT_TRUE(waitUntil([&] { return shown(shell.named(QStringLiteral("navigationBar"))); }));
  EXPECT_EQ(shell.named(QStringLiteral("branches")), branches);
  router.goBranch(0);
  ASSERT_TRUE(waitUntil([&] { return shown(shell.named(QStringLiteral("composeButton"))); }));
  // Branch 1 was not current during either resize, yet it comes back with its folder page and the
  // query intact.
  router.goBranch(1);
  EXPECT_EQ(router.location(), QStringLiteral("/folders/folder?account=a&path=Work"));
}

// The first screen makes only its own branch; another branch is made when it
// is first shown and then kept with its pages.
TEST(HomeShell, makesEachBranchWhenItIsFirstShown) {
  Shell shell(1000);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  QQuickItem *branches = nullptr;
  // The lambda stores the item and tests it in one step, so branches is set as soon as the wait
  // succeeds.
  ASSERT_TRUE(waitUntil([&] { return (branches = shell.named(QStringLiteral("branches"))) != nullptr; }));
  // Gives one flag for each loader, in child order: true once its item exists. Loaders are
  // recognised by class name through the meta-object, and other children are skipped. At the start
  // only branch 0 is made, which gives true, false, false.
  const auto made = [&] {
    QList<bool> out;
    for (QQuickItem *child : branches->childItems())
      if (child->inherits("QQuickLoader")) out << (child->property("item").value<QObject *>() != nullptr);
    return out;
  };
  EXPECT_EQ(made(), QList<bool>({true, false, false}));
  Router &router = shell.container.router();
  router.goBranch(2);
  ASSERT_TRUE(waitUntil([&] { return made() == QList<bool>({true, false, true}); }));
  router.push(QStringLiteral("/settings/rules"));
  router.goBranch(0);
  router.goBranch(2);
  // Leaving branch 2 and returning neither unloads it nor makes branch 1, which has not been
  // visited.
  EXPECT_EQ(made(), QList<bool>({true, false, true}));
  EXPECT_EQ(router.location(), QStringLiteral("/settings/rules"));
}

TEST(HomeShell, composeButtonsOpenTheComposePage) {
  for (const int width : {600, 1000}) {
    Shell shell(width);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
    // The widths choose different buttons: 600 is below 840 and has the floating one, while 1000
    // has the one in the rail.
    const QString name = width >= 840 ? QStringLiteral("railCompose") : QStringLiteral("composeButton");
    QQuickItem *button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return shown(button = shell.named(name)); }));
    // mouseClick takes window coordinates, so the centre is worked out in the button's own space
    // and then mapped. A button 56 wide has its local centre at x = 28.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(&shell.view, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return shell.container.router().location() == u"/compose"; })) << width;
    // Esc goes back, as the back gesture does.
    QTest::keyClick(&shell.view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shell.container.router().location() == u"/inbox"; })) << width;
  }
}

TEST(HomeShell, altLeftAndTheMouseBackButtonGoBack) {
  Shell shell(1000);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  Router &router = shell.container.router();
  router.push(QStringLiteral("/settings/rules"));
  QTest::keyClick(&shell.view, Qt::Key_Left, Qt::AltModifier);
  // The push came from the inbox, yet going back leads to the settings page. The rules page was
  // therefore placed on top of the settings branch and not on the inbox.
  ASSERT_TRUE(waitUntil([&] { return router.location() == u"/settings"; }));
  router.push(QStringLiteral("/settings/storage"));
  // The point lies inside the 1000 by 700 window and away from its edges, so the back button has
  // to work over the page itself.
  QTest::mouseClick(&shell.view, Qt::BackButton, {}, QPoint(500, 300));
  ASSERT_TRUE(waitUntil([&] { return router.location() == u"/settings"; }));
}

// While messages are selected the bar of selection actions takes the place of
// the navigation bar (narrow) or appears at the bottom (wide), and the
// floating compose button goes.
TEST(HomeShell, aSelectionReplacesTheNavigationBarAndHidesTheComposeButton) {
  for (const int width : {600, 1000}) {
    Shell shell(width);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
    QQuickItem *home = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (home = shell.named(QStringLiteral("homeShell"))) != nullptr; }));
    QQmlComponent bar(shell.view.engine());
    // The rectangle sets a height but no width. shown() needs a width above zero, so the shell has
    // to stretch the bar for this test to pass.
    bar.setData("import QtQuick\nRectangle { objectName: \"selectionBar\"; height: 64; color: \"red\" }", {});
    // The component is set before the selection becomes active, so there is something to build
    // when the bar is called for.
    home->setProperty("selectionActions", QVariant::fromValue(&bar));
    home->setProperty("selectionActive", true);
    ASSERT_TRUE(waitUntil([&] { return shown(shell.named(QStringLiteral("selectionBar"))); })) << width;
    EXPECT_TRUE(shown(shell.named(QStringLiteral("bottomBar"))));
    EXPECT_FALSE(shown(shell.named(QStringLiteral("navigationBar"))));
    EXPECT_FALSE(shown(shell.named(QStringLiteral("composeButton"))));
    home->setProperty("selectionActive", false);
    ASSERT_TRUE(waitUntil([&] { return !shown(shell.named(QStringLiteral("selectionBar"))); }));
    // Ending the selection restores what each layout had. The narrow one gets its navigation bar
    // and compose button back; the wide one has its navigation in the rail, so the whole bottom
    // bar goes.
    if (width < 840) {
      EXPECT_TRUE(shown(shell.named(QStringLiteral("navigationBar"))));
      EXPECT_TRUE(shown(shell.named(QStringLiteral("composeButton"))));
    } else {
      EXPECT_FALSE(shown(shell.named(QStringLiteral("bottomBar"))));
    }
  }
}

TEST(HomeShell, choosingTheCurrentBranchAgainReturnsItToItsFirstPage) {
  Shell shell(600);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  Router &router = shell.container.router();
  router.goBranch(2);
  router.push(QStringLiteral("/settings/storage"));
  QQuickItem *bar = nullptr;
  ASSERT_TRUE(waitUntil([&] { return shown(bar = shell.named(QStringLiteral("navigationBar"))); }));
  // The third destination of the bar: the settings branch, already current.
  const QPointF settings = bar->mapToScene(QPointF(bar->width() * 5 / 6, bar->height() / 2));
  // Three equal destinations have their centres at 1/6, 3/6 and 5/6 of the bar. For a bar 600 wide
  // the settings click lands at x = 500 and the mail click below at x = 100.
  QTest::mouseClick(&shell.view, Qt::LeftButton, {}, settings.toPoint());
  ASSERT_TRUE(waitUntil([&] { return router.location() == u"/settings"; }));
  const QPointF mail = bar->mapToScene(QPointF(bar->width() / 6, bar->height() / 2));
  // A click on another destination switches branches instead. The mail branch has no pushed pages,
  // so it shows the inbox.
  QTest::mouseClick(&shell.view, Qt::LeftButton, {}, mail.toPoint());
  ASSERT_TRUE(waitUntil([&] { return router.location() == u"/inbox"; }));
}

} // namespace
} // namespace olvik
