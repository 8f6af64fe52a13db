#include "main_window.h"

#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow() {
  resize(1180, 780);
  setMinimumSize(QSize(400, 600));
  setTitle(QStringLiteral("Olvik"));
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    setPosition(area.center() - QPoint(width() / 2, height() / 2));
  }
}
