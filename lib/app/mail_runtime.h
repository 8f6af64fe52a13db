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

class Navigator;
class PreferencesStore;
class PushMessaging;

// The mail work the runtime starts, polls and stops. UI thread.
class RuntimeMail {
public:
  virtual ~RuntimeMail() = default;
  virtual QList<EmailAccount> accounts() const = 0;
  virtual QCoro::Task<> syncAll() = 0;
  virtual QCoro::Task<> syncAccount(EmailAccount account) = 0;
  // Keeps IDLE watchers on exactly these accounts.
  virtual void watch(QList<EmailAccount> accounts) = 0;
  virtual QCoro::Task<> stopWatchers() = 0;
  virtual QCoro::Task<> closeConnections() = 0;
  // Sends the mail the outbox holds back, at once.
  virtual QCoro::Task<> sendAllScheduled() = 0;
};

// What the runtime asks of the relay: agent access as it was left, the
// installation's registration, the accounts it holds and the push token.
class RuntimeRelay {
public:
  virtual ~RuntimeRelay() = default;
  virtual QCoro::Task<> restoreAgentAccess() = 0;
  virtual QCoro::Task<> syncInstallation() = 0;
  virtual QCoro::Task<> refreshWebAccounts() = 0;
  virtual QCoro::Task<> updatePushToken(std::optional<QString> token) = 0;
};

// Desktop notifications of new mail.
class RuntimeNotifications {
public:
  virtual ~RuntimeNotifications() = default;
  // Sets them up with the handler of clicks on them.
  virtual QCoro::Task<> setUp(std::function<void(const MailPush &)> onTap) = 0;
  // Hands every new-mail event to `handler` while `context` lives.
  virtual void onNewMail(QObject *context, std::function<void(const NewMail &)> handler) = 0;
  // Shows one event's notifications by the user's current choices.
  virtual QCoro::Task<> notify(NewMail mail) = 0;
};

// Compose requests from the host program (mail links opened elsewhere).
class ComposeRequests {
public:
  virtual ~ComposeRequests() = default;
  // Installs the handler (replacing an earlier one) and gives the request of
  // a link that waited, if any.
  virtual QCoro::Task<std::optional<QVariant>> listen(std::function<void(QVariant)> onRequest) = 0;
};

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

  // The services it starts and calls. `mail` and `navigator` are required; a
  // null other one is not part of this build, and its steps are skipped.
  struct Services {
    RuntimeMail *mail = nullptr;
    RuntimeRelay *relay = nullptr;
    RuntimeNotifications *notifications = nullptr;
    ComposeRequests *composeRequests = nullptr;
    // Where taps, pushes and compose requests open their pages.
    Navigator *navigator = nullptr;
    // Push messaging; the preferences remember that the permission was asked for.
    PushMessaging *pushMessaging = nullptr;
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
