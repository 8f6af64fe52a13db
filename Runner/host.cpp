#include "host.h"

#include "app/app_container.h"
#include "app/app_version.h"
#include "app/quit_on_signals.h"
#include "app/single_instance.h"
#include "app/startup_error.h"
#include "compose_links.h"
#include "features/accounts/data/system_browser_auth_session.h"
#include "main.h"
#include "main_window.h"
#include "startup_failure_window.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QIcon>
#include <QUrl>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// The application could not start: say why in a small window, and leave with
// a non-zero status once it is closed.
int showStartupFailure(const QString &text, const olvik::HostHooks &hooks) {
  std::fprintf(stderr, "Olvik: %s\n", qPrintable(text));
  StartupFailureWindow window(text);
  if (hooks.startupFailed && hooks.startupFailed(window)) return 1;
  window.show();
  QGuiApplication::exec();
  return 1;
}

// Another launch of this profile runs: hand it the URLs of the command line
// (or, without any, ask it for its window) and give the exit status; none when
// no instance answers, so this one goes on starting.
std::optional<int> handOverToRunningInstance(olvik::SingleInstance &instance, const QStringList &urls) {
  using Forwarded = olvik::SingleInstance::Forwarded;
  if (urls.isEmpty()) {
    switch (QCoro::waitFor(instance.activate())) {
    case Forwarded::noInstance: return std::nullopt;
    case Forwarded::rejected: return 2;
    case Forwarded::accepted: return 0;
    }
  }
  for (const QString &url : urls) {
    switch (QCoro::waitFor(instance.forward(url))) {
    case Forwarded::noInstance: return std::nullopt;
    case Forwarded::rejected: std::fprintf(stderr, "Olvik: ссылка не принята\n"); return 2;
    case Forwarded::accepted: break;
    }
  }
  return 0;
}

} // namespace

QIcon olvik::applicationIcon() { return QIcon(QStringLiteral(":/Olvik/assets/brand/olvik_logo.svg")); }

int olvik::runHost(int argc, char *argv[], const HostHooks &hooks) {
  olvik::prepareApplication();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Olvik"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Olvik"));
  QGuiApplication::setOrganizationDomain(QStringLiteral("nurel.ru"));
  QGuiApplication::setApplicationVersion(olvik::appVersionName());
  // A kill, Ctrl+C or the end of the session quits as closing the window does.
  const olvik::QuitOnSignals quitOnSignals;

  QGuiApplication::setWindowIcon(olvik::applicationIcon());

  const QStringList urls = olvik::SingleInstance::callbackArguments(app.arguments().mid(1));
  olvik::SingleInstance instance;
  if (const std::optional<int> status = handOverToRunningInstance(instance, urls)) return *status;
  // Two launches at once: the one that lost the race for the socket hands over
  // to the other. Without a private socket the application still starts; only
  // the hand-over is missing.
  if (!instance.listen())
    if (const std::optional<int> status = handOverToRunningInstance(instance, urls)) return *status;

  if (hooks.beforeStart) hooks.beforeStart();
  MainWindow window;
  olvik::AppContainer *container = nullptr;
  try {
    container = &olvik::startApplication(window);
  } catch (const olvik::StartupError &error) {
    return showStartupFailure(error.text(), hooks);
  } catch (const std::exception &error) {
    return showStartupFailure(QString::fromUtf8(error.what()) + QStringLiteral("\n\nЗакройте окно и попробуйте снова."),
                              hooks);
  }

  window.attachChannel(container->messenger().host());
  ComposeLinks composeLinks;
  composeLinks.attach(container->messenger().host());
  // A sign-in return URL on the command line has no sign-in waiting for it in
  // a process that only starts now; a mailto link waits for the application.
  for (const QString &url : urls) composeLinks.open(QUrl(url));
  QObject::connect(&instance, &olvik::SingleInstance::callbackReceived, &app,
                   [container, &composeLinks](const QUrl &url) {
                     if (composeLinks.open(url)) return;
                     try {
                       container->webAuth().deliverCallback(url);
                     } catch (const std::exception &) {
                       // No sign-in service, so no sign-in waits for the URL.
                     }
                   });
  QObject::connect(&instance, &olvik::SingleInstance::activationRequested, &window, &MainWindow::raiseToFront);
  if (hooks.started) hooks.started(window, *container);
  window.show();
  return app.exec();
}
