#include "host.h"

#include "app/app_container.h"
#include "app/app_version.h"
#include "app/quit_on_signals.h"
#include "app/single_instance.h"
#include "app/startup_error.h"
#include "features/accounts/data/system_browser_auth_session.h"
#include "main.h"
#include "main_window.h"
#include "startup_failure_window.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <optional>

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
int showStartupFailure(const QString &text) {
  std::fprintf(stderr, "Olvik: %s\n", qPrintable(text));
  StartupFailureWindow window(text);
  if (const QString target = grabTarget(); !target.isEmpty()) {
    window.render().save(target, "PNG");
    return 1;
  }
  window.show();
  QGuiApplication::exec();
  return 1;
}

// The desktop starts the program for the browser's return from a relay sign-in
// ("ru.nurel.olvik.auth:" URLs). When an instance already runs, the URLs go to
// it and this process ends; the result is the exit status, or none to go on
// starting (no instance runs, so no sign-in waits for the URLs).
std::optional<int> forwardToRunningInstance(olvik::SingleInstance &instance, const QStringList &urls) {
  using Forwarded = olvik::SingleInstance::Forwarded;
  if (urls.isEmpty()) return std::nullopt;
  for (const QString &url : urls) {
    switch (QCoro::waitFor(instance.forward(url))) {
    case Forwarded::noInstance:
      return std::nullopt;
    case Forwarded::rejected:
      std::fprintf(stderr, "Olvik: ссылка входа не принята\n");
      return 2;
    case Forwarded::accepted:
      break;
    }
  }
  return 0;
}

} // namespace

int olvik::runHost(int argc, char *argv[], const HostHooks &hooks) {
  olvik::prepareApplication();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Olvik"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Olvik"));
  QGuiApplication::setOrganizationDomain(QStringLiteral("nurel.ru"));
  QGuiApplication::setApplicationVersion(olvik::appVersionName());
  // A kill, Ctrl+C or the end of the session quits as closing the window does.
  const olvik::QuitOnSignals quitOnSignals;

  olvik::SingleInstance instance;
  if (const std::optional<int> status =
          forwardToRunningInstance(instance, olvik::SingleInstance::callbackArguments(app.arguments().mid(1))))
    return *status;
  // Without a private socket, or beside an instance that already runs, the
  // application still starts; only the hand-over of sign-in URLs is missing.
  instance.listen();

  if (hooks.beforeStart) hooks.beforeStart();
  MainWindow window;
  olvik::AppContainer *container = nullptr;
  try {
    container = &olvik::startApplication(window);
  } catch (const olvik::StartupError &error) {
    return showStartupFailure(error.text());
  } catch (const std::exception &error) {
    return showStartupFailure(QString::fromUtf8(error.what()) + QStringLiteral("\n\nЗакройте окно и попробуйте снова."));
  }
  QObject::connect(&instance, &olvik::SingleInstance::callbackReceived, &app, [container](const QUrl &url) {
    try {
      container->webAuth().deliverCallback(url);
    } catch (const std::exception &) {
      // No sign-in service, so no sign-in waits for the URL.
    }
  });
  grabFirstFrameIfAsked(window);
  if (hooks.started) hooks.started(window, *container);
  window.show();
  return app.exec();
}
