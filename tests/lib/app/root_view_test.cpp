/*
 * Loads QML into a real window and checks what a user would see: the root's colour after a theme
 * change, the page a welcome card opens, and the focus after a tap. Two tests load the whole app
 * through RootView, which wires fakes into a container before the source is set; the third builds
 * a small page of its own from inline QML. Input goes in as mouse clicks on the window, and
 * results are read back from item properties, the router and the active focus.
 */
#include "app/app_container.h"
#include "app/tap_unfocus.h"
#include "features/compose/data/outbox_controller.h"
#include "lib/features/accounts/presentation/account_screen_fakes.h"
#include "support/drain.h"
#include "support/scripted_sender.h"
#include "support/settled_grab.h"
#include "support/wait_until.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Walks the visual tree depth first, a parent before its children, and leaves out the item itself.
// It follows childItems() rather than QObject ownership, so items whose QObject parent lies
// elsewhere are found too.
QList<QQuickItem *> visualDescendants(QQuickItem *item) {
  QList<QQuickItem *> result;
  for (QQuickItem *child : item->childItems()) result << child << visualDescendants(child);
  return result;
}

using test::waitUntil;

// A root view in an offscreen window with a container of its own.
struct RootView {
  // The add page a welcome card opens signs in through these.
  test::AccountScreenFakes accounts;
  // The window's outbox bars watch this one; it sends nowhere.
  test::ScriptedSender sender;
  OutboxController outbox{sender};
  AppContainer container{{}, false};
  // Declared last so that it is destroyed first: the engine and its QML objects go while the
  // container and the outbox they use still exist.
  QQuickView view;

  explicit RootView(const QUrl &source, QSize size = {800, 600}) {
    // Both are provided before setSource below, so pages created during loading already find them
    // in the registry.
    container.registry().provide<SignIn>(accounts.signIn);
    container.registry().provide<OutboxController>(outbox);
    // Application fonts belong to the whole process, so the static initialiser registers them
    // once, however many root views the tests build.
    static const bool fontsLoaded = [] {
      const QDir fonts(QStringLiteral(":/Olvik/assets/fonts"));
      for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
      return true;
    }();
    Q_UNUSED(fontsLoaded);
    // With no animation, a test can read a new colour straight after setMode, without waiting.
    container.theme().setAnimationDuration(0);
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    new TapUnfocus(view);
    view.setSource(source);
    view.show();
  }
  bool exposed() { return QTest::qWaitForWindowExposed(&view); }
};

// The way back to light matters as much as the way to dark: a colour that was assigned once
// instead of bound would stay dark.
TEST(RootView, aThemeModeChangeRecoloursTheRootAndItsPages) {
  RootView root(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
  ASSERT_EQ(root.view.status(), QQuickView::Ready) << root.view.errors().value(0).toString().toStdString();
  QQuickItem *item = root.view.rootObject();
  EXPECT_EQ(item->property("color").value<QColor>(), SelkoColorScheme::light().surface);
  root.container.theme().setMode(QStringLiteral("dark"));
  EXPECT_EQ(item->property("color").value<QColor>(), SelkoColorScheme::dark().surface);
  root.container.theme().setMode(QStringLiteral("light"));
  EXPECT_EQ(item->property("color").value<QColor>(), SelkoColorScheme::light().surface);
}

TEST(RootView, welcomeGridCardsPushTheAddPageOfTheirProvider) {
  RootView root(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")), {1180, 1000});
  ASSERT_TRUE(root.exposed());
  ASSERT_EQ(root.container.router().location(), QStringLiteral("/welcome"));
  // Let the page load and lay out, then find the first provider card (Gmail):
  // the first 72 px high tappable card.
  QQuickItem *gmail = nullptr;
  // Polls because the page's items may not exist yet. The first match in tree order wins.
  ASSERT_TRUE(waitUntil([&] {
    for (QQuickItem *child : visualDescendants(root.view.contentItem()))
      if (child->property("tappable").toBool() && child->height() == 72 && child->isVisible()) {
        gmail = child;
        return true;
      }
    return false;
  }));
  ASSERT_NE(gmail, nullptr);
  test::settledGrab(root.view); // the grid's final layout
  // Mapped after the grab, since a card that moved later would be clicked at its old place. The
  // card is 72 high, so the click lands 36 below its top edge.
  const QPointF centre = gmail->mapToScene(QPointF(gmail->width() / 2, gmail->height() / 2));
  QTest::mouseClick(&root.view, Qt::LeftButton, {}, centre.toPoint());
  EXPECT_EQ(root.container.router().location(), QStringLiteral("/add?provider=gmail"));
}

// The test clicks at fixed points, so this geometry and those points must change together: (60,
// 40) and (100, 40) hit the field, (50, 140) the button, and (350, 250) neither.
const char *kFieldAndButton = R"(
import QtQuick
import Olvik
Item {
    width: 400; height: 300
    property int clicks: 0
    InputField { objectName: "field"; x: 20; y: 20; width: 200 }
    FilledButton { objectName: "button"; x: 20; y: 120; text: "Отправить"; onClicked: parent.clicks++ }
}
)";

TEST(RootView, aTapOutsideAFieldRemovesTheFocusWhileButtonsStillGetTheirTap) {
  AppContainer container({}, false);
  QQuickView view;
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(view.engine());
  component.setData(kFieldAndButton, QUrl(QStringLiteral("qrc:/Olvik/test/FieldAndButton.qml")));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  view.setContent(QUrl(), &component, component.create());
  new TapUnfocus(view);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto *field = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("field"));
  ASSERT_NE(field, nullptr);

  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(60, 40));
  ASSERT_TRUE(field->hasActiveFocus());
  // Tapping inside the field keeps editing.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 40));
  // A loss of focus could come late, so pending events run before the check that it stayed.
  test::drainEvents();
  EXPECT_TRUE(field->hasActiveFocus());
  // An empty area ends it.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(350, 250));
  EXPECT_TRUE(waitUntil([&] { return !field->hasActiveFocus(); }));

  field->forceActiveFocus();
  // One click has to do both: reach the button, which counts it, and take the focus from the
  // field.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 140));
  EXPECT_EQ(view.rootObject()->property("clicks").toInt(), 1);
  EXPECT_TRUE(waitUntil([&] { return !field->hasActiveFocus(); }));
}

} // namespace
} // namespace olvik
