#include "main.h"
#include "main_window.h"
#include "startup_failure_window.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// For the smoke test, review grabs and the start-up measurement:
// OLVIK_GRAB_FIRST_FRAME=FILE saves the first rendered frame as a PNG (its text
// "FirstFrameAtMs" holds the wall-clock time the frame was shown) and quits.
QString grabTarget() { return qEnvironmentVariable("OLVIK_GRAB_FIRST_FRAME"); }

void grabFirstFrameIfAsked(MainWindow &window) {
  const QString target = grabTarget();
  if (target.isEmpty()) return;
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&window, target] {
        const qint64 shownAt = QDateTime::currentMSecsSinceEpoch();
        // Let one more turn of the event loop pass so the frame is complete.
        QTimer::singleShot(200, &window, [&window, target, shownAt] {
          QImage frame = window.grabWindow();
          frame.setText(QStringLiteral("FirstFrameAtMs"), QString::number(shownAt));
          const bool saved = frame.save(target, "PNG");
          QCoreApplication::exit(saved ? 0 : 3);
        });
      },
      Qt::SingleShotConnection);
}

// The application could not start: say why in a small window, and leave with
// a non-zero status once it is closed (or at once after a review grab).
int showStartupFailure(const QString &reason) {
  std::fprintf(stderr, "Olvik: %s\n", qPrintable(reason));
  StartupFailureWindow window(reason);
  if (const QString target = grabTarget(); !target.isEmpty()) {
    window.render().save(target, "PNG");
    return 1;
  }
  window.show();
  QGuiApplication::exec();
  return 1;
}

} // namespace

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Olvik"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Olvik"));
  QGuiApplication::setOrganizationDomain(QStringLiteral("nurel.ru"));

  MainWindow window;
  try {
    olvik::startApplication(window);
  } catch (const std::exception &error) {
    return showStartupFailure(QString::fromUtf8(error.what()));
  }
  grabFirstFrameIfAsked(window);
  window.show();
  return app.exec();
}
