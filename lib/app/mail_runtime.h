#pragma once

#include "app/app_lifecycle.h"
#include "features/accounts/domain/email_account.h"
#include "features/mail/domain/new_mail.h"
#include "features/notifications/domain/mail_push.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class PreferencesStore;
class PushMessaging;

// The owner of the application-wide background work while accounts exist:
// after the shell's first frame it runs the start steps in order (one list,
// `startSteps`; each step guarded, so a failing one is logged and the next
// still runs), polls every 120 s on the injected clock, follows the lifecycle
// (resumed restarts synchronisation, the watchers and polling; paused stops
// them and sends held mail at once), restarts the IDLE watchers on every
// change of the account list while running, and turns taps, pushes and
// compose requests into synchronisations and navigation. Made and destroyed
// by MailRuntimeHost; destruction stops its polling and subscriptions but
// not the services, which belong to the container. UI thread.
class MailRuntime : public QObject {
  Q_OBJECT

public:
  static constexpr std::chrono::milliseconds kPollInterval{120'000};

  // The services it starts and calls. An empty function is a service that is
  // not part of this build; its step is skipped.
  struct Services {
    std::function<QList<EmailAccount>()> accounts;
    // Installs the handler for compose requests from the host (replacing an
    // earlier one) and gives the request of a link that waited, if any.
    std::function<QCoro::Task<std::optional<QVariant>>(std::function<void(QVariant)>)> listenForCompose;
    // Brings agent access back as it was left.
    std::function<QCoro::Task<>()> restoreAgentAccess;
    std::function<QCoro::Task<>()> syncInstallation;
    std::function<QCoro::Task<>()> refreshWebAccounts;
    std::function<QCoro::Task<>()> syncAll;
    std::function<QCoro::Task<>(EmailAccount)> syncAccount;
    std::function<void(QList<EmailAccount>)> watch;
    std::function<QCoro::Task<>()> stopWatchers;
    std::function<QCoro::Task<>()> closeConnections;
    std::function<QCoro::Task<>()> sendAllScheduled;
    // Puts a page on top of the current one.
    std::function<void(QString location, QVariant extra)> push;
    // Desktop notifications: the set-up with the handler of clicks, the
    // new-mail events (delivered while `context` lives) and showing one
    // event's notifications by the user's current choices.
    std::function<QCoro::Task<>(std::function<void(const MailPush &)> onTap)> setUpNotifications;
    std::function<void(QObject *context, std::function<void(const NewMail &)> handler)> onNewMail;
    std::function<QCoro::Task<>(NewMail mail)> notify;
    // Push messaging and where its token goes; the preferences remember that
    // the permission was asked for.
    PushMessaging *pushMessaging = nullptr;
    std::function<QCoro::Task<>(std::optional<QString> token)> updatePushToken;
    PreferencesStore *preferences = nullptr;
    Clock *clock = &Clock::system();
  };

  struct Step {
    QString name;
    std::function<QCoro::Task<>()> run;
    bool awaited = false;
  };

  explicit MailRuntime(Services services, QObject *parent = nullptr);
  ~MailRuntime() override;

  // The start sequence, in order.
  QList<Step> startSteps();
  // Runs the start sequence once; later calls do nothing.
  QCoro::Task<> start();
  bool started() const { return m_started; }

  void lifecycleChanged(AppLifecycleState state);
  void accountsChanged();
  // The page a tap or push points to, pushed on top of the current one.
  void open(const MailPush &push);
  // Synchronises the account a received push names, when it is configured.
  void received(const MailPush &push);
  // Opens the compose page with the request as its extra value.
  void compose(const QVariant &request);

  bool running() const { return m_running; }
  // Whether the application was last reported in front.
  bool resumed() const { return m_resumed; }
  bool polling() const;

private:
  void startPolling();
  void stopPolling();
  void runAndForget(const QString &name, std::function<QCoro::Task<>()> work);
  QCoro::Task<> setUpNotifications();
  QCoro::Task<> setUpPush();

  struct Alive {
    bool alive = true;
    quint64 pollGeneration = 0;
  };

  Services m_services;
  std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
  bool m_started = false;
  bool m_polling = false;
  bool m_running = true;
  bool m_resumed = true;
};

} // namespace olvik
