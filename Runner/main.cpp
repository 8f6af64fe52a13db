#include "main.h"
#include "main_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// For the smoke test and for review grabs: OLVIK_GRAB_FIRST_FRAME=FILE saves the
// first rendered frame as a PNG and quits.
void grabFirstFrameIfAsked(MainWindow &window) {
  const QString target = qEnvironmentVariable("OLVIK_GRAB_FIRST_FRAME");
  if (target.isEmpty()) return;
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&window, target] {
        // Let one more turn of the event loop pass so the frame is complete.
        QTimer::singleShot(200, &window, [&window, target] {
          const bool saved = window.grabWindow().save(target, "PNG");
          QCoreApplication::exit(saved ? 0 : 3);
        });
      },
      Qt::SingleShotConnection);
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
    std::fprintf(stderr, "Olvik: %s\n", error.what());
    return 1;
  }
  grabFirstFrameIfAsked(window);
  window.show();
  return app.exec();
}
