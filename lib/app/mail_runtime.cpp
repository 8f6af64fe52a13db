/*
 * Runs the background mail work as a list of steps, some awaited and the others detached, and then
 * reacts to lifecycle changes, pushes and compose requests. Coroutines here can outlive the
 * runtime, so they copy the shared Alive block or hold a QPointer and check it after a suspension
 * before touching members. Alive also carries the polling generation, which tells an old polling
 * loop that it has been replaced or stopped. Services are held as raw pointers and must outlive
 * the detached work that captures them.
 */
#include "app/mail_runtime.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "features/notifications/domain/push_messaging.h"
#include "shared/domain/app_routes.h"
#include "shared/domain/message_ref.h"
#include "shared/domain/navigator.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QLoggingCategory>
#include <QPointer>

namespace olvik {

namespace {

// Rethrowing is how the type inside an exception_ptr is reached: a std::exception adds its what()
// to the log, anything else leaves just the step's name.
void logFailure(const QString &step, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    qCWarning(logUi) << "start step failed:" << step << e.what();
  } catch (...) {
    qCWarning(logUi) << "start step failed:" << step;
  }
}
} // namespace

MailRuntime::MailRuntime(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

// Coroutines and handlers still holding the shared block see this flag after the object is gone;
// the block itself is freed with its last holder.
MailRuntime::~MailRuntime() { m_alive->alive = false; }

// The one list of start steps. The compose channel's listener and the desktop
// notifications go first and are awaited, agent access comes before the relay
// registration, and push messaging comes last, awaited; each joins this list
// when its service exists.
QList<MailRuntime::Step> MailRuntime::startSteps() {
  QList<Step> steps;
  if (ComposeRequests *requests = m_services.composeRequests)
    steps.append({QStringLiteral("compose requests"),
                  [this, requests]() -> QCoro::Task<> {
                    // The handler outlives this runtime on the channel; once the
                    // runtime has ended, a request has no page to open in.
                    MailRuntime *self = this;
                    // This copy keeps the flag readable after the runtime's end; `self` is a plain
                    // pointer and may be used only while the flag is true.
                    const std::shared_ptr<Alive> alive = m_alive;
                    auto onRequest = [self, alive](const QVariant &request) {
                      if (alive->alive) self->compose(request);
                    };
                    QCoro::Task<std::optional<QVariant>> listening = requests->listen(onRequest);
                    const std::optional<QVariant> initial = co_await listening;
                    // The runtime may have ended while listen() was pending, so the request that
                    // waited is checked like the later ones.
                    if (initial && alive->alive) self->compose(*initial);
                  },
                  true});
  if (m_services.notifications)
    steps.append({QStringLiteral("desktop notifications"), [this] { return setUpNotifications(); }, true});
  if (RuntimeRelay *relay = m_services.relay) {
    steps.append({QStringLiteral("agent access"), [relay] { return relay->restoreAgentAccess(); }});
    steps.append({QStringLiteral("relay installation"), [relay] { return relay->syncInstallation(); }});
    steps.append({QStringLiteral("relay-held accounts"), [relay] { return relay->refreshWebAccounts(); }});
  }
  // Used without a null test, unlike the optional services above.
  RuntimeMail *mail = m_services.mail;
  steps.append({QStringLiteral("synchronisation"), [mail] { return mail->syncAll(); }});
  steps.append({QStringLiteral("live updates"), [mail]() -> QCoro::Task<> {
                  mail->watch(mail->accounts());
                  co_return;
                }});
  steps.append({QStringLiteral("polling"), [this]() -> QCoro::Task<> {
                  startPolling();
                  co_return;
                }});
  if (m_services.pushMessaging) steps.append({QStringLiteral("push messaging"), [this] { return setUpPush(); }, true});
  return steps;
}

QCoro::Task<> MailRuntime::start() {
  if (m_started) co_return;
  // Set before the first suspension, so a second call made while the steps are still running
  // returns at once too.
  m_started = true;
  const std::shared_ptr<Alive> alive = m_alive;
  for (Step &step : startSteps()) {
    // An awaited step may have outlasted the runtime, so the flag is read again before each step;
    // the list lives in the coroutine, not in the object.
    if (!alive->alive) co_return;
    if (!step.awaited) {
      // Detached steps start in list order but may overlap and finish in another order; only a
      // step marked awaited holds back the next.
      runAndForget(step.name, std::move(step.run));
      continue;
    }
    try {
      QCoro::Task<> running = step.run();
      co_await running;
    } catch (...) {
      // Uses no member, since the runtime may have ended during the step. The loop then goes on to
      // the next step.
      logFailure(step.name, std::current_exception());
    }
  }
}

QCoro::Task<> MailRuntime::setUpNotifications() {
  QPointer<MailRuntime> self(this);
  std::function<void(const MailPush &)> onTap = [self](const MailPush &push) {
    if (self) self->open(push);
  };
  RuntimeNotifications *notifications = m_services.notifications;
  QCoro::Task<> settingUp = notifications->setUp(std::move(onTap));
  co_await settingUp;
  // Subscribing passes `this` as context, so it must not happen once the runtime has gone during
  // set-up.
  if (!self) co_return;
  notifications->onNewMail(this, [this, notifications](const NewMail &mail) {
    // Mail the user can see arriving in the window needs no notification.
    if (m_resumed) return;
    runAndForget(QStringLiteral("desktop notifications"),
                 [notifications, mail] { return notifications->notify(mail); });
  });
}

// Reads only copies of its services after the first suspension: the runtime
// may be gone by the time an answer arrives.
QCoro::Task<> MailRuntime::setUpPush() {
  const std::shared_ptr<Alive> alive = m_alive;
  PushMessaging *messaging = m_services.pushMessaging;
  PreferencesStore *preferences = m_services.preferences;
  RuntimeRelay *relay = m_services.relay;
  const bool ready = co_await messaging->ensureReady();
  // When messaging is not ready, the step ends here: no signals are connected, no permission is
  // asked for and no token is sent.
  if (!ready || !alive->alive) co_return;
  connect(messaging, &PushMessaging::tapped, this, &MailRuntime::open);
  connect(messaging, &PushMessaging::received, this, &MailRuntime::received);
  // Connected before the token is first fetched below, so a refresh that comes in between still
  // reaches the relay.
  if (relay)
    connect(messaging, &PushMessaging::tokenRefreshed, this, [this, relay](const QString &token) {
      runAndForget(QStringLiteral("push token"), [relay, token] { return relay->updatePushToken(token); });
    });
  // Asked at most once for as long as the preferences last, even when the request fails.
  if (preferences && !preferences->getBool(PreferenceKeys::pushPermissionAsked).value_or(false)) {
    QCoro::Task<> remembering = preferences->setBool(PreferenceKeys::pushPermissionAsked, true);
    co_await remembering;
    co_await messaging->requestPermission();
  }
  std::optional<QString> token = co_await messaging->token();
  if (relay) {
    // An empty token is passed on as well; the relay's interface takes an optional.
    QCoro::Task<> updating = relay->updatePushToken(std::move(token));
    co_await updating;
  }
  const std::optional<MailPush> launch = co_await messaging->launchPush();
  // Opened last, after the token work, and only if the runtime survived the awaits above.
  if (launch && alive->alive) open(*launch);
}

void MailRuntime::runAndForget(const QString &name, std::function<QCoro::Task<>()> work) {
  runDetached(logUi(), "runtime start step", std::move(work),
              [name](std::exception_ptr error) { logFailure(name, error); });
}

void MailRuntime::startPolling() {
  stopPolling();
  m_polling = true;
  const quint64 generation = ++m_alive->pollGeneration;
  runDetached(logUi(), "polling",
              [alive = m_alive, generation, clock = m_services.clock, mail = m_services.mail]() -> QCoro::Task<> {
                while (true) {
                  // Sleeps before the first round, because the callers have already started a
                  // synchronisation of their own. A restart therefore begins a full 120 s
                  // interval.
                  QCoro::Task<> sleeping = clock->sleep(kPollInterval);
                  co_await sleeping;
                  // Checked only on waking, so a stopped loop lingers for the rest of its interval
                  // without synchronising.
                  if (!alive->alive || alive->pollGeneration != generation) co_return;
                  // Detached, so a slow synchronisation does not delay the next sleep, and two
                  // rounds may overlap.
                  runDetached(logSync(), "polled synchronisation", [mail] { return mail->syncAll(); });
                }
              });
}

void MailRuntime::stopPolling() {
  ++m_alive->pollGeneration;
  m_polling = false;
}

bool MailRuntime::polling() const { return m_polling; }

void MailRuntime::lifecycleChanged(AppLifecycleState state) {
  // Follows each state, while m_running changes only on resumed and paused. In other states
  // notifications are shown, yet polling and the watchers carry on.
  m_resumed = state == AppLifecycleState::resumed;
  if (state == AppLifecycleState::resumed) {
    m_running = true;
    RuntimeMail *mail = m_services.mail;
    runAndForget(QStringLiteral("synchronisation"), [mail] { return mail->syncAll(); });
    mail->watch(mail->accounts());
    startPolling();
  } else if (state == AppLifecycleState::paused) {
    m_running = false;
    stopPolling();
    RuntimeMail *mail = m_services.mail;
    // These three start in this order but are not awaited, so the sending may still be under way
    // when the connections are told to close.
    runAndForget(QStringLiteral("outbox"), [mail] { return mail->sendAllScheduled(); });
    runAndForget(QStringLiteral("live updates"), [mail] { return mail->stopWatchers(); });
    runAndForget(QStringLiteral("connections"), [mail] { return mail->closeConnections(); });
  }
}

void MailRuntime::accountsChanged() {
  // A change while paused is skipped; the next resume reads the account list afresh.
  if (m_running) m_services.mail->watch(m_services.mail->accounts());
}

void MailRuntime::open(const MailPush &push) {
  QString location;
  // The first match wins. A reauth push without an account id falls through to the later tests,
  // and a push that matches none leaves the location empty and opens nothing.
  if (push.isReauth() && push.accountId) {
    location = AppRoutes::accountSettings(*push.accountId);
  } else if (push.isBrowser()) {
    location = QStringLiteral("/settings/browsers");
  } else if (push.hasMessage()) {
    // Dereferences three optionals, relying on hasMessage() being true only when they are all set.
    location = AppRoutes::message(MessageRef{*push.accountId, *push.mailbox, *push.uid});
  }
  if (!location.isEmpty()) m_services.navigator->push(location);
}

void MailRuntime::received(const MailPush &push) {
  if (!push.accountId) return;
  RuntimeMail *mail = m_services.mail;
  for (const EmailAccount &account : mail->accounts()) {
    // A push for an account that is not configured runs through the list and does nothing. The
    // account is copied into the detached work, because the list is a temporary of this call.
    if (account.id != *push.accountId) continue;
    runAndForget(QStringLiteral("push synchronisation"), [mail, account] { return mail->syncAccount(account); });
    return;
  }
}

void MailRuntime::compose(const QVariant &request) { m_services.navigator->push(QStringLiteral("/compose"), request); }

} // namespace olvik
