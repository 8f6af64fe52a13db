#pragma once

#include "app/app_container.h"
#include "core/services/service_registry.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace olvik::test {

// A screen test's window: one page of the application shown in a view of its
// own, as the router shows it, in the theme the test parameter names ("light"
// or "dark"), with animations off. The fixture deriving from it owns the
// container and the fakes; the view goes in TearDown, before them.
class ScreenTest : public ::testing::TestWithParam<const char *> {
protected:
  static void SetUpTestSuite() { loadBundledFonts(); }
  void TearDown() override { view.reset(); }

  QString mode() const { return QString::fromLatin1(GetParam()); }

  // Shows the page at `qrcPath` (under qrc:/Olvik/) at `size` over the
  // container's services, after `provide` has put the test's fakes in its
  // registry; a page made before replaces the one shown.
  void showScreen(AppContainer &container, const QString &qrcPath, QSize size,
                  const std::function<void(ServiceRegistry &)> &provide = {}) {
    view.reset();
    container.theme().setAnimationDuration(0);
    container.theme().setMode(mode());
    view = std::make_unique<QQuickView>();
    view->setColor(container.theme().colors().surface);
    QObject::connect(view->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container.attachTo(*view->engine());
    if (provide) provide(container.registry());
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl(QStringLiteral("qrc:/Olvik/") + qrcPath));
    ASSERT_EQ(view->status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  QQuickItem *named(const QString &name) const { return findNamedItem(view->contentItem(), name); }

  // Waits for the window's next frame. Layouts place what just appeared or
  // moved while polishing before a frame, so until then an item's geometry
  // can still be where it was (or nowhere).
  void waitForFrame() {
    QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
    view->update();
    ASSERT_TRUE(swapped.wait(5000)) << "no frame was drawn";
  }

  // A left click at the centre of `item` as drawn, which must lie in the window.
  void clickOn(QQuickItem *item) {
    ASSERT_NE(item, nullptr);
    ASSERT_NO_FATAL_FAILURE(waitForFrame());
    ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    ASSERT_TRUE(view->contentItem()->contains(centre))
        << item->objectName().toStdString() << " lies outside the window";
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
  }
  void clickOn(const QString &name) {
    QQuickItem *item = named(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    clickOn(item);
  }

  std::unique_ptr<QQuickView> view;
  QStringList warnings;
};

} // namespace olvik::test
