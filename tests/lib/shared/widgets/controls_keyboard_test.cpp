/*
 * Loads a QML page of controls in a real window and walks it with the Tab key, pressing an
 * activation key at each stop. Focus and the focus ring are checked before each press, while the
 * effects are read from the page's counters and properties once the walk is over. The step table
 * therefore has to follow the page's tab order.
 */
#include "app/app_container.h"
#include "support/quick_items.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(ControlsKeyboard, tabReachesEveryControlShowsItsRingAndSpaceOrEnterActs) {
  AppContainer container({}, false);
  // Declared after the container, so the view and its engine are destroyed first.
  QQuickView view;
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setSource(
      QUrl::fromLocalFile(QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/shared/widgets/KeyboardControls.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready);
  view.show();
  view.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QQuickItem *root = view.rootObject();
  auto named = [&](const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); };

  const struct {
    const char *control;
    Qt::Key key;
  } steps[] = {{"button", Qt::Key_Return},  {"switch", Qt::Key_Space},   {"chip", Qt::Key_Enter},
               {"segments", Qt::Key_Space}, {"segments", Qt::Key_Enter}, {"row", Qt::Key_Return},
               {"card", Qt::Key_Space}};
  for (const auto &step : steps) {
    QTest::keyClick(&view, Qt::Key_Tab);
    QQuickItem *focused = view.activeFocusItem();
    ASSERT_NE(focused, nullptr) << step.control;
    QQuickItem *control = named(step.control);
    // Focus may land on an inner item, as with the single segments, so a descendant of the named
    // control counts too.
    ASSERT_TRUE(focused == control || control->isAncestorOf(focused)) << step.control;
    EXPECT_TRUE(test::focusRingShown(focused)) << step.control;
    QTest::keyClick(&view, step.key);
  }
  // Exact counts also show that one key press acts once.
  EXPECT_EQ(root->property("buttonClicks").toInt(), 1);
  EXPECT_TRUE(named("switch")->property("checked").toBool());
  EXPECT_TRUE(named("chip")->property("checked").toBool());
  EXPECT_EQ(root->property("rowClicks").toInt(), 1);
  EXPECT_EQ(root->property("cardTaps").toInt(), 1);
  EXPECT_EQ(root->property("segment").toInt(), 1); // each segment is a stop of its own
  EXPECT_EQ(named("segments")->property("currentIndex").toInt(), 1);
}

} // namespace
} // namespace olvik
