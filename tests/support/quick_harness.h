#pragma once

#include "app/app_container.h"
#include "support/quick_items.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {

// Shows the QML file at `path` in `view` with the container's services, the
// theme in `mode` and animations off; the engine's warnings go to `warnings`.
inline void showHarness(QQuickView &view, AppContainer &container, const QString &path, QSize size, const QString &mode,
                        QStringList &warnings) {
  container.theme().setAnimationDuration(0);
  container.theme().setMode(mode);
  QObject::connect(view.engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError> &errors) {
    for (const QQmlError &error : errors) warnings << error.toString();
  });
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(size);
  view.setSource(QUrl::fromLocalFile(path));
  ASSERT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

} // namespace olvik::test
