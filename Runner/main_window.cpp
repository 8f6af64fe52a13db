/*
 * Sets up the main window and lets the application size it over the window channel. A
 * "setContentSize" call passes through numberIn, which refuses anything that is not a number, then
 * resizes and centres the window in that order, because centring reads the new size. A second
 * launch reaches raiseToFront instead.
 */
#include "main_window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariantMap>

namespace {

std::optional<double> numberIn(const QVariantMap &map, const QString &key) {
  const QVariant value = map.value(key);
  switch (value.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double:
  case QMetaType::Float: return value.toDouble();
  default: return std::nullopt;
  }
}

} // namespace

MainWindow::MainWindow() {
  resize(1180, 780);
  setMinimumSize(QSize(400, 600));
  setTitle(QStringLiteral("Olvik"));
  centre();
}

void MainWindow::centre() {
  const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shownOn) return;
  const QRect area = shownOn->availableGeometry();
  // On a free area of 1920 × 1040 at the origin, the start size gives 959 - 590 = 369 and 519 -
  // 390 = 129.
  setPosition(area.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::attachChannel(olvik::MethodMessenger::Endpoint &host) {
  olvik::MethodChannel(host, QString::fromLatin1(kWindowChannel))
      .setMethodCallHandler([window = QPointer<MainWindow>(this)](const olvik::MethodCall &call) {
        const QVariantMap arguments = call.arguments.toMap();
        const std::optional<double> width = numberIn(arguments, QStringLiteral("width"));
        const std::optional<double> height = numberIn(arguments, QStringLiteral("height"));
        if (call.method != u"setContentSize" || call.arguments.metaType() != QMetaType::fromType<QVariantMap>() ||
            !width || !height)
          return olvik::MethodResult::notImplemented();
        if (window) {
          window->resize(qRound(*width), qRound(*height));
          window->centre();
        }
        return olvik::MethodResult::success();
      });
}

void MainWindow::raiseToFront() {
  // Clears only the minimised bit, so a maximised window comes back maximised.
  setWindowStates(windowStates() & ~Qt::WindowMinimized);
  show();
  raise();
  requestActivate();
}
