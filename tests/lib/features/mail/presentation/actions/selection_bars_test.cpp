/*
 * Drives the selection bars of the root view, and the tooltip of an icon button, with synthetic
 * mouse and key events in real windows. Most tests build a SelectionShell, wait for its window,
 * toggle built messages into the container's MessageSelection and press a button found by its
 * object name. They then poll until the fake has recorded the expected calls, because the calls
 * and the snack bar text may arrive on a later turn of the event loop. The tooltip test has its
 * own container and engine and compares rectangles in scene coordinates.
 */
#include "app/app_container.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "lib/features/mail/presentation/message_action_fakes.h"
#include "lib/features/mail/presentation/message_item_fixture.h"
#include "support/mail_screen_stand_ins.h"
#include "support/quick_harness.h"
#include "support/quick_items.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeActions;
using test::ItemBuilder;
using test::waitUntil;

// A null item counts as not visible, so callers can pass the result of a failed lookup directly.
// isVisible() is also false when an ancestor is hidden, and the size check turns away an item laid
// out to nothing.
bool visibleOnScreen(QQuickItem *item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }

// The root view with the home shell, its message actions going to a fake.
struct SelectionShell {
  FakeActions fake;
  test::MailScreenStandIns standIns;
  AppContainer container{{}, true};
  QQuickView view;

  SelectionShell() {
    standIns.provideTo(container.registry());
    container.theme().setAnimationDuration(0);
    container.messageActions().setActions(&fake);
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(600, 800);
    view.setSource(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
    view.show();
  }
  MessageSelection &selection() { return container.messageSelection(); }
  SnackBarHost &snackBars() { return container.snackBars(); }
  QQuickItem *named(const QString &name) { return test::findNamedItem(view.contentItem(), name); }
  // Popups live in the window's overlay, which is a child of the content item too.
  QQuickItem *anywhere(const QString &name) { return test::findNamedItem(view.contentItem(), name); }
  // Presses the left button at the centre of the named item. Returns false without sending a click
  // when the item never appears, never comes to rest or rests outside the window. The lookup runs
  // again on each poll, so an item created late is found too.
  bool click(const QString &name) {
    QQuickItem *item = nullptr;
    // A sheet slides in: wait until the item has come to rest inside the window.
    QPointF centre;
    QElapsedTimer still;
    auto settled = [&] {
      if (!visibleOnScreen(item = anywhere(name))) return false;
      const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      // The timer restarts on each poll that finds the centre moved. isValid() covers an item
      // whose first centre is (0, 0), equal to the initial value, where the comparison alone would
      // leave the timer unstarted. An item at rest at (300, 760) starts it once and passes at the
      // first poll 100 ms or more later.
      if (now != centre || !still.isValid()) still.start();
      centre = now;
      // A closed sheet can also lie still, but outside the window, so being at rest is not enough
      // and the centre has to be inside the view as well.
      return still.elapsed() >= 100 && QRectF(0, 0, view.width(), view.height()).contains(now);
    };
    if (!waitUntil(settled)) return false;
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
};

TEST(SelectionBars, theShellShowsTheActionRowWhileMessagesAreSelectedAndRunsItsActions) {
  SelectionShell shell;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  EXPECT_FALSE(visibleOnScreen(shell.named(QStringLiteral("selectionActions"))));
  shell.selection().toggle(MessageItem(ItemBuilder(1).unread()));
  shell.selection().toggle(MessageItem(ItemBuilder(2)));
  ASSERT_TRUE(shell.click(QStringLiteral("selectionSeen")));
  // The selection goes first, so the bars go at once.
  EXPECT_FALSE(shell.selection().active());
  // The fake writes one entry per message, the action followed by the uid, so this comparison
  // checks both which messages were acted on and that they went in the order they were selected.
  ASSERT_TRUE(waitUntil([&] { return shell.fake.calls == QStringList({"read1", "read2"}); }));
  ASSERT_TRUE(waitUntil([&] { return shell.snackBars().text() == u"Отмечено прочитанными: 2"; }));
  EXPECT_TRUE(waitUntil([&] { return !visibleOnScreen(shell.named(QStringLiteral("selectionActions"))); }));
}

TEST(SelectionBars, aSelectionInTheTrashOffersToBringItBack) {
  SelectionShell shell;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  // The archive button keeps its object name for mail in the trash, but the call expected from it
  // becomes a move to the inbox.
  shell.selection().toggle(MessageItem(ItemBuilder(4).role(MailboxRole::trash)));
  ASSERT_TRUE(shell.click(QStringLiteral("selectionArchive")));
  ASSERT_TRUE(waitUntil([&] { return shell.fake.calls == QStringList({"toInbox4"}); }));
  ASSERT_TRUE(waitUntil([&] { return shell.snackBars().text() == u"Возвращено во «Входящие»"; }));
  EXPECT_EQ(shell.snackBars().actionLabel(), "Отменить");
}

TEST(SelectionBars, moreOpensTheSheetWhosePickClearsTheSelectionAndActs) {
  SelectionShell shell;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  // With both messages in the trash the sheet's delete entry is worded as deleting for good, and
  // its archive entry does not show.
  shell.selection().toggle(MessageItem(ItemBuilder(1).role(MailboxRole::trash)));
  shell.selection().toggle(MessageItem(ItemBuilder(2).role(MailboxRole::trash)));
  ASSERT_TRUE(shell.click(QStringLiteral("selectionMore")));
  ASSERT_TRUE(waitUntil([&] { return shell.container.messageActions().sheetOpen(); }));
  EXPECT_EQ(shell.container.messageActions().sheet().title, "Выбрано: 2");
  QQuickItem *trash = nullptr;
  // Assigning inside the condition keeps the item found by the last poll for the text check that
  // follows.
  ASSERT_TRUE(waitUntil([&] { return visibleOnScreen(trash = shell.anywhere(QStringLiteral("sheetTrash"))); }));
  EXPECT_EQ(trash->property("text").toString(), "Удалить навсегда");
  EXPECT_FALSE(visibleOnScreen(shell.anywhere(QStringLiteral("sheetArchive"))));
  ASSERT_TRUE(shell.click(QStringLiteral("sheetTrash")));
  ASSERT_TRUE(waitUntil([&] { return shell.fake.calls == QStringList({"trash1", "trash2"}); }));
  EXPECT_FALSE(shell.selection().active());
  EXPECT_FALSE(shell.container.messageActions().sheetOpen());
}

TEST(SelectionBars, theAppBarSelectsAllShownRowsOrNone) {
  SelectionShell shell;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
  // Built on the view's engine, which the container is already attached to, so the bar works on
  // the same selection as the shell.
  QQmlComponent component(shell.view.engine());
  component.setData("import QtQuick\nimport Olvik\nSelectionAppBar { width: 400 }",
                    QUrl(QStringLiteral("qrc:/bar.qml")));
  // The pointer owns the bar, since setParentItem() sets only the visual parent. Being declared
  // after the shell, it is released before the view and its engine.
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto *bar = qobject_cast<QQuickItem *>(object.get());
  bar->setParentItem(shell.view.contentItem());
  const QVariantList shown{messageItemValue(ItemBuilder(1)), messageItemValue(ItemBuilder(2))};
  bar->setProperty("items", shown);
  // Message 9 is not among the bar's rows. The title still counts it, while the button goes on
  // offering to select all, because neither shown row is selected. Pressing it replaces the
  // selection rather than adding to it: the count becomes 2, not 3.
  shell.selection().toggle(MessageItem(ItemBuilder(9))); // a row of another screen
  QQuickItem *toggleAll = test::findNamedItem(bar, QStringLiteral("selectionToggleAll"));
  QQuickItem *title = test::findNamedItem(bar, QStringLiteral("selectionTitle"));
  ASSERT_TRUE(toggleAll && title);
  EXPECT_EQ(title->property("text").toString(), "Выбрано: 1");
  EXPECT_EQ(toggleAll->property("text").toString(), "Выбрать все");
  // Emits the button's signal directly, so the bar's place in the window and whatever lies over it
  // do not matter.
  QMetaObject::invokeMethod(toggleAll, "clicked");
  EXPECT_EQ(shell.selection().count(), 2);
  EXPECT_FALSE(shell.selection().contains(MessageItem(ItemBuilder(9)).ref.key()));
  EXPECT_EQ(toggleAll->property("text").toString(), "Снять все");
  EXPECT_EQ(title->property("text").toString(), "Выбрано: 2");
  QMetaObject::invokeMethod(toggleAll, "clicked");
  EXPECT_FALSE(shell.selection().active());
  // With no rows, "every row is selected" would hold trivially, yet the label must still offer to
  // select all.
  bar->setProperty("items", QVariantList{});
  EXPECT_EQ(toggleAll->property("text").toString(), "Выбрать все");
}

// The bars from the keyboard: Tab reaches each of their buttons with its
// focus ring on, and Enter or Space acts as a click does.
TEST(SelectionBars, theirButtonsWorkFromTheKeyboard) {
  SelectionShell shell;
  // Key events and focus need an active window, so being exposed is not enough here.
  shell.view.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.view));
  shell.selection().toggle(MessageItem(ItemBuilder(1)));
  shell.selection().toggle(MessageItem(ItemBuilder(2)));
  ASSERT_TRUE(waitUntil([&] { return visibleOnScreen(shell.named(QStringLiteral("selectionActions"))); }));

  const struct {
    const char *button;
    Qt::Key key;
    QStringList calls;
  } steps[] = {{"selectionArchive", Qt::Key_Return, {"archive1", "archive2"}},
               {"selectionTrash", Qt::Key_Space, {"trash3"}}};
  // Each step ends with the selection cleared, so a fresh message is selected for the next one.
  // Uid 3 is picked after the archive step and explains the single trash3 of the second step.
  int uid = 3;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.button);
    const QString name = QString::fromLatin1(step.button);
    ASSERT_TRUE(test::tabUntil(shell.view, [&](QQuickItem *item) { return test::isOrInside(item, name); }));
    EXPECT_TRUE(test::focusRingShown(shell.view.activeFocusItem()));
    // The fake gathers calls over the whole test; clearing it lets each step compare with its own
    // calls alone.
    shell.fake.calls.clear();
    QTest::keyClick(&shell.view, step.key);
    EXPECT_TRUE(waitUntil([&] { return shell.fake.calls == step.calls; })) << shell.fake.calls.join(u' ').toStdString();
    EXPECT_FALSE(shell.selection().active());
    shell.selection().toggle(MessageItem(ItemBuilder(uid++)));
    ASSERT_TRUE(waitUntil([&] { return visibleOnScreen(shell.named(QStringLiteral("selectionActions"))); }));
  }
}

// An icon button says its name when the pointer rests on it: in the window's
// overlay, next to the button and covering neither it nor its neighbour, and
// gone again when the pointer leaves.
TEST(IconButtonTooltip, showsTheNameOnHoverBesideTheButtonAndHidesItOnLeave) {
  AppContainer container{{}, true};
  container.theme().setAnimationDuration(0);
  QQmlEngine engine;
  container.attachTo(engine);
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import QtQuick.Controls
    import Olvik
    ApplicationWindow {
        width: 400; height: 300; visible: true
        Row {
            x: 20; y: 20
            // A desktop with a mouse turns hover on; the offscreen platform does not.
            IconButton { objectName: "clear"; hoverEnabled: true; glyph: Lucide.X; tooltip: "Снять выбор" }
            IconButton { objectName: "neighbour"; hoverEnabled: true; glyph: Lucide.Archive; tooltip: "В архив" }
        }
    })",
                    QUrl(QStringLiteral("qrc:/tooltip_test.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto *window = qobject_cast<QQuickWindow *>(root.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QQuickItem *clear = root->findChild<QQuickItem *>(QStringLiteral("clear"));
  QQuickItem *neighbour = root->findChild<QQuickItem *>(QStringLiteral("neighbour"));
  ASSERT_TRUE(clear && neighbour);
  QQuickItem *tip = nullptr;
  // Tooltip items share one object name, so the text tells the tooltip of the first button from
  // that of its neighbour.
  for (QQuickItem *item : root->findChildren<QQuickItem *>(QStringLiteral("iconButtonTooltip")))
    if (item->property("text").toString() == u"Снять выбор") tip = item;
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->isVisible());

  // The tooltip sits in the overlay and the buttons in a row, so their own coordinates cannot be
  // compared. Mapping each to the scene gives rectangles that can.
  const auto sceneRect = [](QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  QTest::mouseMove(window, sceneRect(clear).center().toPoint());
  ASSERT_TRUE(waitUntil([&] { return tip->isVisible(); })) << "no name after resting on the button";
  const QRectF shown = sceneRect(tip);
  EXPECT_FALSE(shown.intersects(sceneRect(clear))) << "the name covers its own button";
  EXPECT_FALSE(shown.intersects(sceneRect(neighbour))) << "the name covers the next button";
  EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(shown));

  // The row starts at (20, 20), so this point near the far corner of the 400 by 300 window lies
  // well off both buttons.
  QTest::mouseMove(window, QPoint(380, 280));
  EXPECT_TRUE(waitUntil([&] { return !tip->isVisible(); })) << "the name stays after the pointer left";
}

} // namespace
} // namespace olvik
