/*
 * Drives the message list through synthetic mouse input in a QQuickView and checks what comes out
 * at the far end: calls recorded by a fake, snack bar text, the selection, the route and the
 * clipboard. A test fills a shared row source, refreshes the model, loads a QML harness and hands
 * it the model, then finds a tile by name and presses, drags or clicks at its centre. Effects
 * arrive through the event loop, so they are polled with waitUntil, and checks that nothing
 * happened drain the events first. Two further tests draw the tiles and a list and keep the images
 * for people to look at.
 */
#include "app/app_container.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "features/mail/presentation/list/message_row_list.h"
#include "lib/features/mail/presentation/message_action_fakes.h"
#include "lib/features/mail/presentation/message_item_fixture.h"
#include "support/drain.h"
#include "support/quick_harness.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/wait_until.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeActions;
using test::ItemBuilder;
using test::waitUntil;

// A visible item with this name whose title or code is `text` (any, when empty).
QQuickItem *findTileItem(QQuickItem *root, const QString &name, const QString &text = {}) {
  // An item without a title or code property yields an empty string here, which can't equal a
  // non-empty text, so one lookup serves both tiles and chips.
  return test::findNamedItem(root, name, [&](QQuickItem *item) {
    return item->isVisible() &&
           (text.isEmpty() || item->property("title").toString() == text || item->property("code").toString() == text);
  });
}

// Walks the visual tree (childItems), parents before children, and also collects items that are
// invisible or transparent; callers must check that themselves.
void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &found) {
  if (item->objectName() == name) found << item;
  for (QQuickItem *child : item->childItems()) collectNamed(child, name, found);
}

// Taken by value so that the coroutine frame owns its rows and doesn't depend on the caller's
// list.
QCoro::Task<QList<MessageItem>> listRowsOf(QList<MessageItem> rows) { co_return rows; }

// The list in a real window under the offscreen platform, over a message
// list of our own and a stand-in for MailActions.
class MessageListView : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  // Declared before the container and so destroyed after it: the container's message actions are
  // given a pointer to this fake.
  FakeActions fake;
  AppContainer container{{}, true};
  std::shared_ptr<QList<MessageItem>> source = std::make_shared<QList<MessageItem>>();
  // The lambda shares the pointer, not the rows, and reads them at every load, so new contents of
  // *source appear after the next refresh(). The date window is ignored.
  MessageListModel items{nullptr, [source = source](DateWindow) { return listRowsOf(*source); }, false, 100};
  QQuickView view;
  QStringList warnings;

  // The fake goes in before the harness loads, so no QML runs against other actions.
  void show(const char *harness, QSize size, const QString &mode = QStringLiteral("light")) {
    container.messageActions().setActions(&fake);
    test::showHarness(view, container,
                      QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/features/mail/presentation/list/") +
                          QString::fromLatin1(harness),
                      size, mode, warnings);
  }
  // The source must be filled before refresh(), because loading reads it. A failed ASSERT in here
  // leaves only this helper; the calling test carries on.
  void showList(QList<MessageItem> rows) {
    *source = std::move(rows);
    items.refresh();
    show("MessageListHarness.qml", {420, 700});
    QObject *list = view.rootObject()->findChild<QObject *>(QStringLiteral("list"));
    ASSERT_TRUE(list);
    list->setProperty("items", QVariant::fromValue(&items));
  }
  // Polls because the delegates are created after the model has loaded. The result is that of the
  // last try, so it is null when the tile never appears.
  QQuickItem *tile(const QString &title) {
    QQuickItem *found = nullptr;
    waitUntil(
        [&] { return (found = findTileItem(view.contentItem(), QStringLiteral("messageTile"), title)) != nullptr; });
    return found;
  }
  QPoint centreOf(QQuickItem *item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  // Moves in 20 small steps, as a drag is recognised from a series of moves and not from one jump.
  // With dx = -200 the steps land at -10, -20 and so on; multiplying before dividing makes step 20
  // land exactly on dx, where the button is released.
  void drag(QPoint from, int dx) {
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 20; ++step) QTest::mouseMove(&view, from + QPoint(dx * step / 20, 0), 10);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(dx, 0), 10);
  }
};

TEST_F(MessageListView, aMouseDragToTheLeftArchivesTheRowAndOffersUndo) {
  showList({ItemBuilder(1).from("anna@example.org", "Анна"), ItemBuilder(2).from("boris@example.org", "Борис")});
  QQuickItem *anna = tile(QStringLiteral("Анна"));
  ASSERT_TRUE(anna);
  drag(centreOf(anna), -200);
  // The fake records the verb followed by the uid, so ItemBuilder(1) gives "archive1"; comparing
  // the whole list also proves that Борис was left alone.
  ASSERT_TRUE(waitUntil([&] { return fake.calls == QStringList({"archive1"}); }));
  ASSERT_TRUE(waitUntil([&] { return container.snackBars().text() == u"Письмо в архиве"; }));
  EXPECT_EQ(container.snackBars().actionLabel(), "Отменить");
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(MessageListView, aMouseDragToTheRightMarksTheRowRead) {
  // The message has to start unread: the same swipe toggles, and "read1" is the outcome for an
  // unread one.
  showList({ItemBuilder(1).from("anna@example.org", "Анна").unread()});
  QQuickItem *anna = tile(QStringLiteral("Анна"));
  ASSERT_TRUE(anna);
  drag(centreOf(anna), 200);
  ASSERT_TRUE(waitUntil([&] { return fake.calls == QStringList({"read1"}); }));
}

TEST_F(MessageListView, pressAndHoldSelectsAndThenATapTogglesInsteadOfOpening) {
  showList({ItemBuilder(1).from("anna@example.org", "Анна"), ItemBuilder(2).from("boris@example.org", "Борис")});
  QQuickItem *anna = tile(QStringLiteral("Анна"));
  ASSERT_TRUE(anna);
  QTest::mousePress(&view, Qt::LeftButton, {}, centreOf(anna));
  // The button stays down until the selection has changed; released sooner, the press would count
  // as a tap.
  ASSERT_TRUE(waitUntil([&] { return container.messageSelection().count() == 1; }));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, centreOf(anna));
  QQuickItem *boris = tile(QStringLiteral("Борис"));
  QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(boris));
  ASSERT_TRUE(waitUntil([&] { return container.messageSelection().count() == 2; }));
  // The route has not moved, so neither the hold nor the second tap opened a message.
  EXPECT_EQ(container.router().location(), u"/inbox");
  // While selecting no row has swipe actions.
  QQuickItem *row = boris->parentItem();
  while (row && row->objectName() != u"messageRow") row = row->parentItem();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->property("start").value<QObject *>(), nullptr);
  EXPECT_EQ(row->property("end").value<QObject *>(), nullptr);
  // The same row gets its action back once the selection is empty, which shows that the null
  // values above came from selecting and not from a row without actions.
  container.messageSelection().clear();
  ASSERT_TRUE(waitUntil([&] { return row->property("end").value<QObject *>() != nullptr; }));
}

TEST_F(MessageListView, aTapOpensTheMessagePage) {
  showList({ItemBuilder(7).from("anna@example.org", "Анна")});
  QQuickItem *anna = tile(QStringLiteral("Анна"));
  ASSERT_TRUE(anna);
  QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(anna));
  // The starting route, "/inbox", contains no 7, so finding the uid there means that the page was
  // opened.
  ASSERT_TRUE(waitUntil([&] { return container.router().location().contains(u"7"); }));
}

TEST_F(MessageListView, theCodeChipCopiesTheCodeAndLeavesTheRowShut) {
  MessageItem withCode = ItemBuilder(1);
  withCode.code = QStringLiteral("482913");
  showList({withCode});
  const QString location = container.router().location();
  QQuickItem *chip = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (chip = findTileItem(view.contentItem(), QStringLiteral("codeChip"), "482913")); }));
  QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(chip));
  ASSERT_TRUE(waitUntil([&] { return container.snackBars().text() == u"Код 482913 скопирован"; }));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913");
  // Lets a late navigation or action arrive before the two checks that nothing else happened.
  test::drainEvents();
  EXPECT_EQ(container.router().location(), location);
  EXPECT_TRUE(fake.calls.isEmpty());
}

// A click on the avatar and a Ctrl+click anywhere on the row each toggle that
// row's selection, once, without opening it.
TEST_F(MessageListView, anAvatarClickOrACtrlClickTogglesTheRowsSelection) {
  showList({ItemBuilder(1).from("anna@example.org", "Анна"), ItemBuilder(2).from("boris@example.org", "Борис")});
  const QString location = container.router().location();
  QQuickItem *anna = tile(QStringLiteral("Анна"));
  ASSERT_TRUE(anna);
  // Searched for below Анна's tile, since the other row has an avatar of the same name.
  QQuickItem *avatar = test::findNamedItem(anna, QStringLiteral("tileAvatar"));
  ASSERT_TRUE(avatar);
  MessageSelection &selection = container.messageSelection();

  QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(avatar));
  ASSERT_TRUE(waitUntil([&] { return selection.count() == 1; }));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, centreOf(tile(QStringLiteral("Борис"))));
  ASSERT_TRUE(waitUntil([&] { return selection.count() == 2; }));
  QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(avatar));
  ASSERT_TRUE(waitUntil([&] { return selection.count() == 1; }));
  // A click handled twice would show up as another toggle, so the count is checked again once
  // pending events have run.
  test::drainEvents();
  EXPECT_EQ(selection.count(), 1);
  EXPECT_EQ(container.router().location(), location);

  // With nothing selected, a plain click would open the message; here Ctrl+click has to start a
  // selection by itself.
  selection.clear();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, centreOf(anna));
  ASSERT_TRUE(waitUntil([&] { return selection.count() == 1; }));
  test::drainEvents();
  EXPECT_EQ(container.router().location(), location);
}

// Joins the list fixture with a parameter, the colour mode, so that it can use show() and the
// collected warnings.
class TileGrabs : public MessageListView, public ::testing::WithParamInterface<const char *> {};

TEST_P(TileGrabs, everyTileStateIsDrawn) {
  show("TileGallery.qml", {420, 860}, QString::fromLatin1(GetParam()));
  const QImage image = test::settledGrab(view);
  // A window that is blank or painted in a few flat colours stays below this bound; it does not
  // judge how the tiles look.
  EXPECT_GT(test::colourCount(image), 20);
  test::keepReviewGrab(image, QStringLiteral("message-tiles-") + QString::fromLatin1(GetParam()));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, TileGrabs, ::testing::Values("light", "dark"));

TEST_F(MessageListView, reviewGrabOfAListWithHeadersAndASelection) {
  // These dates follow the real clock, because nothing here sets the list's idea of now;
  // yesterday's two messages give the list a second day.
  showList({ItemBuilder(1).from("anna@example.org", "Анна").unread().thread("t", 3),
            ItemBuilder(2).from("anna@example.org", "Анна").thread("t", 3),
            ItemBuilder(3).from("boris@example.org", "Борис").date(QDateTime::currentDateTime().addDays(-1)),
            ItemBuilder(4).from("vera@example.org", "Вера").date(QDateTime::currentDateTime().addDays(-1))});
  ASSERT_TRUE(tile(QStringLiteral("Вера")));
  // Built afresh without sender or date, so the row is marked only if the selection goes by the
  // message's identity and not by its whole contents.
  container.messageSelection().toggle(MessageItem(ItemBuilder(3)));
  ASSERT_TRUE(waitUntil([&] {
    QList<QQuickItem *> marks;
    collectNamed(view.contentItem(), QStringLiteral("tileSelectedMark"), marks);
    // Waits for full opacity so that the grab doesn't catch a mark halfway through fading in.
    return std::any_of(marks.begin(), marks.end(), [](QQuickItem *mark) { return mark->opacity() == 1; });
  }));
  test::keepReviewGrab(view.grabWindow(), QStringLiteral("message-list-selecting"));
}

} // namespace
} // namespace olvik
