/*
 * Drives a MailRuntime, and the host that creates and drops it, against fakes that write down
 * every request, with time moved by hand. A test edits the shared account list or the list of
 * failing calls, triggers a start, lifecycle change, push or tap, and compares the recorded
 * strings with the exact expected order. Work that the runtime begins without being awaited needs
 * the event loop drained before the comparison. Fakes and the lists they refer to are declared
 * ahead of the runtime, so that handlers can still be called after the runtime has been destroyed.
 */
#include "app/mail_runtime.h"

#include "app/mail_runtime_host.h"
#include "core/settings/json_preferences_store.h"
#include "features/notifications/data/desktop_push_messaging.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/sync_test_support.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::testAccount;

// The mail, the relay and the pages as the runtime sees them: every call is
// written to `calls` in the order it was made (a name in `failing` fails);
// pushes record the location and extra value in `pushed`.
class RecordingServices final : public RuntimeMail, public RuntimeRelay, public Navigator {
public:
  // All four lists are held by reference. A test can therefore append an account or name a failing
  // call after construction and the next request sees it, but the lists must outlive this object.
  RecordingServices(const QList<EmailAccount> &accounts, QStringList &calls, const QStringList &failing,
                    QStringList &pushed)
      : m_accounts(accounts), m_calls(calls), m_failing(failing), m_pushed(pushed) {}

  QList<EmailAccount> accounts() const override { return m_accounts; }
  QCoro::Task<> syncAll() override { return record(QStringLiteral("syncAll")); }
  QCoro::Task<> syncAccount(EmailAccount account) override {
    return record(QStringLiteral("syncAccount ") + account.id);
  }
  // Unlike its neighbours this is a plain function, so a failure leaves it as a direct exception
  // rather than through a task. It throws before writing anything: a failed watch leaves no "watch
  // ..." entry in `calls`.
  void watch(QList<EmailAccount> list) override {
    if (watchFails) throw std::runtime_error("наблюдение не запустилось");
    QStringList ids;
    for (const EmailAccount &account : list) ids << account.id;
    m_calls << QStringLiteral("watch ") + ids.join(u',');
  }
  QCoro::Task<> stopWatchers() override { return record(QStringLiteral("stopAll")); }
  QCoro::Task<> closeConnections() override { return record(QStringLiteral("closeAll")); }
  QCoro::Task<> sendAllScheduled() override { return record(QStringLiteral("sendAllScheduled")); }

  QCoro::Task<> restoreAgentAccess() override { return record(QStringLiteral("restoreAgentAccess")); }
  QCoro::Task<> syncInstallation() override { return record(QStringLiteral("syncInstallation")); }
  QCoro::Task<> refreshWebAccounts() override { return record(QStringLiteral("refreshWebAccounts")); }
  QCoro::Task<> updatePushToken(std::optional<QString> token) override {
    return record(QStringLiteral("updatePushToken ") + token.value_or(QStringLiteral("<none>")));
  }

  // A valid extra value follows the location after one space: "/compose" with "request" becomes
  // "/compose request". An invalid QVariant adds nothing, not even the space.
  void push(const QString &location, const QVariant &extra) override {
    m_pushed << location + (extra.isValid() ? u' ' + extra.toString() : QString());
  }
  bool pop() override { return false; }

  bool watchFails = false;

private:
  // A QCoro task runs at once up to its first suspension, so the entry is made when the method is
  // called and not when the task is awaited. The exception is kept in the task and surfaces at the
  // await. `failing` is compared with the whole entry: "syncAccount a" matches that account, plain
  // "syncAccount" matches none.
  QCoro::Task<> record(QString call) {
    m_calls << call;
    if (m_failing.contains(call)) throw std::runtime_error("отказ службы");
    co_return;
  }

  const QList<EmailAccount> &m_accounts;
  QStringList &m_calls;
  const QStringList &m_failing;
  QStringList &m_pushed;
};

class MailRuntimeTest : public ::testing::Test {
protected:
  // One object plays mail, relay and navigator, so calls to mail and relay land in a single list
  // and their order relative to each other can be checked. The services not set here keep their
  // defaults; tests that need them fill them in on the returned copy.
  MailRuntime::Services services() {
    MailRuntime::Services s;
    s.mail = &recording;
    s.relay = &recording;
    s.navigator = &recording;
    s.clock = &clock;
    return s;
  }

  ManualClock clock;
  QList<EmailAccount> accounts{testAccount(QStringLiteral("a"))};
  QStringList calls;
  QStringList failing;
  QStringList pushed;
  // Must stay below the lists it binds to: members are built in declaration order and destroyed in
  // reverse, so the references are valid for its whole life.
  RecordingServices recording{accounts, calls, failing, pushed};
};

// The second start must add nothing: the expected list holds each step a single time although
// start() is awaited twice.
TEST_F(MailRuntimeTest, startsTheServicesInOrderOnce) {
  MailRuntime runtime(services());
  await(runtime.start());
  await(runtime.start());
  EXPECT_EQ(calls, (QStringList{"restoreAgentAccess", "syncInstallation", "refreshWebAccounts", "syncAll", "watch a"}));
  EXPECT_TRUE(runtime.polling());
}

// Covers both ways a step can fail: two tasks that end in an exception and one synchronous throw
// from watch().
TEST_F(MailRuntimeTest, aFailingStepIsLoggedAndTheStepsAfterItStillRun) {
  failing = {QStringLiteral("syncInstallation"), QStringLiteral("refreshWebAccounts")};
  recording.watchFails = true;
  MailRuntime runtime(services());
  await(runtime.start());
  // The two failing relay steps are still listed because record() writes before it throws, while
  // the failing watch() leaves no trace.
  EXPECT_EQ(calls, (QStringList{"restoreAgentAccess", "syncInstallation", "refreshWebAccounts", "syncAll"}));
  EXPECT_TRUE(runtime.polling()); // the step after the failing watchers
}

// Checks both sides of the boundary: at 119'999 ms nothing has happened, and one more millisecond
// makes 120'000 and brings the first poll.
TEST_F(MailRuntimeTest, pollsEvery120SecondsFromItsStart) {
  MailRuntime runtime(services());
  await(runtime.start());
  // Drops the syncAll made by the start itself, so that what follows counts polls alone.
  calls.clear();
  clock.advance(std::chrono::milliseconds(119'999));
  test::drainEvents();
  EXPECT_TRUE(calls.isEmpty());
  clock.advance(std::chrono::milliseconds(1));
  test::drainEvents();
  EXPECT_EQ(calls, QStringList{"syncAll"});
  // Each interval is advanced and drained separately, giving the poll of one tick a chance to
  // finish before the next is due. One poll from above plus two here makes the three expected.
  for (int tick = 0; tick < 2; ++tick) {
    clock.advance(std::chrono::milliseconds(120'000));
    test::drainEvents();
  }
  EXPECT_EQ(calls, (QStringList{"syncAll", "syncAll", "syncAll"}));
}

// Follows one runtime through a pause and back, clearing `calls` between the phases so that each
// comparison sees the requests of its own phase.
TEST_F(MailRuntimeTest, pauseStopsPollingSendsHeldMailAndStopsWatchersThenResumeRestartsThem) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  runtime.lifecycleChanged(AppLifecycleState::paused);
  // The lifecycle call returns no task to await, so the steps of the pause are given the event
  // loop to complete.
  test::drainEvents();
  EXPECT_EQ(calls, (QStringList{"sendAllScheduled", "stopAll", "closeAll"}));
  EXPECT_FALSE(runtime.running());
  EXPECT_FALSE(runtime.polling());
  calls.clear();
  // Five whole polling intervals (5 × 120'000 ms) pass while paused; a timer left running would
  // show up as syncAll.
  clock.advance(std::chrono::milliseconds(600'000));
  test::drainEvents();
  accounts << testAccount(QStringLiteral("b"));
  runtime.accountsChanged(); // not while paused
  EXPECT_TRUE(calls.isEmpty());

  runtime.lifecycleChanged(AppLifecycleState::resumed);
  test::drainEvents();
  // Resuming reads the account list afresh: "b", added during the pause, is watched now. The relay
  // steps of the first start are not repeated.
  EXPECT_EQ(calls, (QStringList{"syncAll", "watch a,b"}));
  EXPECT_TRUE(runtime.polling());
  calls.clear();
  // One full interval after resuming gives exactly one poll, so the pause leaves neither a second
  // timer nor a backlog of missed ticks.
  clock.advance(std::chrono::milliseconds(120'000));
  test::drainEvents();
  EXPECT_EQ(calls, QStringList{"syncAll"});
}

// Separates two flags: resumed() tells whether the application is in front, running() whether the
// services are kept going. These three states clear the first and leave the second, so polling
// goes on.
TEST_F(MailRuntimeTest, inactiveAndHiddenOnlyMarkTheApplicationNotInFront) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  for (const AppLifecycleState state :
       {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::detached}) {
    runtime.lifecycleChanged(state);
    EXPECT_FALSE(runtime.resumed());
    EXPECT_TRUE(runtime.running());
  }
  test::drainEvents();
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(runtime.polling());
  runtime.lifecycleChanged(AppLifecycleState::resumed);
  EXPECT_TRUE(runtime.resumed());
}

TEST_F(MailRuntimeTest, theWatchersFollowTheAccountListWhileRunning) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  // Assigns to the fixture's list in place; the fake reads the same object, so the runtime gets
  // the new accounts when it next asks.
  accounts = {testAccount(QStringLiteral("b")), testAccount(QStringLiteral("c"))};
  runtime.accountsChanged();
  // Compared without draining events: the watchers must be replaced before accountsChanged()
  // returns.
  EXPECT_EQ(calls, QStringList{"watch b,c"});
}

// The runtime is never started here, so opening a page must not depend on the start steps having
// run.
TEST_F(MailRuntimeTest, tapsOpenThePageTheyPointTo) {
  MailRuntime runtime(services());
  // An empty page means that nothing may be pushed. The first row shows that the account id is
  // percent-encoded in the path ("a b" becomes "a%20b"); a mail target without a mailbox opens
  // nothing, even with an account and a uid.
  const struct {
    MailPush target;
    QString page;
  } cases[] = {
      {{QStringLiteral("reauth"), QStringLiteral("a b"), {}, {}}, QStringLiteral("/settings/account/a%20b")},
      {{QStringLiteral("reauth"), {}, {}, {}}, QString()},
      {{QStringLiteral("browser"), {}, {}, {}}, QStringLiteral("/settings/browsers")},
      {{QStringLiteral("mail"), QStringLiteral("a"), QStringLiteral("INBOX"), 42},
       QStringLiteral("/message/a/42?mailbox=INBOX")},
      {{QStringLiteral("mail"), QStringLiteral("a"), {}, 42}, QString()},
      {{QStringLiteral("other"), {}, {}, {}}, QString()},
      // Only a new-mail push names a message.
      {{QStringLiteral("other"), QStringLiteral("a"), QStringLiteral("INBOX"), 42}, QString()},
      {{{}, QStringLiteral("a"), QStringLiteral("INBOX"), 42}, QString()},
  };
  for (const auto &c : cases) {
    // Cleared for each row, so that a target opening nothing cannot pass or fail on the page of
    // the row before.
    pushed.clear();
    runtime.open(c.target);
    EXPECT_EQ(pushed, c.page.isEmpty() ? QStringList() : QStringList{c.page})
        << c.target.type.value_or("<none>").toStdString();
  }
  runtime.compose(QStringLiteral("request"));
  EXPECT_EQ(pushed.last(), QStringLiteral("/compose request"));
}

// Three pushes, one synchronisation: "a" is in the account list, "gone" is not, and the last push
// names no account at all.
TEST_F(MailRuntimeTest, aPushSynchronisesOnlyAConfiguredAccount) {
  MailRuntime runtime(services());
  runtime.received({QStringLiteral("mail"), QStringLiteral("a"), {}, {}});
  runtime.received({QStringLiteral("mail"), QStringLiteral("gone"), {}, {}});
  runtime.received({QStringLiteral("mail"), {}, {}, {}});
  test::drainEvents();
  EXPECT_EQ(calls, QStringList{"syncAccount a"});
}

// The host makes a runtime while accounts exist and hands taps to the one alive.
TEST_F(MailRuntimeTest, theHostKeepsARuntimeExactlyWhileAccountsExistAndRoutesTapsToTheLiveOne) {
  // Counts calls of the factory, which tells a kept runtime from one that was replaced by another.
  int made = 0;
  MailRuntimeHost host(
      [&] {
        ++made;
        return std::make_unique<MailRuntime>(services());
      },
      [this] { return !accounts.isEmpty(); });
  // The fixture begins with account "a", so the host has to make its runtime in the constructor,
  // before any change is reported.
  ASSERT_NE(host.runtime(), nullptr);
  host.shellShown(nullptr);
  // shellShown() hands back nothing to await; started() is polled while the event loop runs. An
  // assertion is used because the later steps rely on a started runtime.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.runtime()->started(); }));
  host.shellShown(nullptr); // a rebuilt shell does not start it again
  accounts << testAccount(QStringLiteral("b"));
  host.accountsChanged(); // a change of the list keeps the runtime
  EXPECT_EQ(made, 1);

  accounts.clear();
  host.accountsChanged();
  EXPECT_EQ(host.runtime(), nullptr);
  pushed.clear();
  // With no runtime alive the tap is dropped: it is neither pushed now nor kept for the runtime
  // made below.
  host.open({QStringLiteral("browser"), {}, {}, {}});
  EXPECT_TRUE(pushed.isEmpty());

  accounts << testAccount(QStringLiteral("c"));
  host.accountsChanged();
  EXPECT_EQ(made, 2);
  // The new runtime has not been started by the account change, yet the tap below already opens
  // its page.
  EXPECT_FALSE(host.runtime()->started());
  host.open({QStringLiteral("browser"), {}, {}, {}});
  EXPECT_EQ(pushed, QStringList{"/settings/browsers"});

  // The lifecycle reaches the live runtime too.
  host.lifecycle().applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(host.runtime()->resumed());
  // Sleep is handled as a pause, so it stops the services, whereas the inactive state above merely
  // took the application out of front. Waking sets running() again.
  host.lifecycle().prepareForSleep(true);
  EXPECT_FALSE(host.runtime()->running());
  host.lifecycle().prepareForSleep(false);
  EXPECT_TRUE(host.runtime()->running());
}

// The compose listener is the first step and is awaited: its handler is in
// place, and a waiting link open, before any other service starts.
TEST_F(MailRuntimeTest, listensForComposeRequestsFirstAndOpensAWaitingOne) {
  // A link waits; the handler is kept as the host's channel keeps it.
  class WaitingLink final : public ComposeRequests {
  public:
    explicit WaitingLink(QStringList &calls) : m_calls(calls) {}
    // Delivers requests by two routes: the link already waiting is the result of the task, and
    // later ones go through the stored handler.
    QCoro::Task<std::optional<QVariant>> listen(std::function<void(QVariant)> onRequest) override {
      m_calls << QStringLiteral("listen");
      handler = std::move(onRequest);
      co_return QVariant(QStringLiteral("waiting"));
    }
    std::function<void(QVariant)> handler;

  private:
    QStringList &m_calls;
  } link(calls);
  // Refers to the member of `link`, which is declared before the runtime and so is still there
  // after the runtime is reset.
  std::function<void(QVariant)> &handler = link.handler;
  MailRuntime::Services s = services();
  s.composeRequests = &link;
  auto runtime = std::make_unique<MailRuntime>(s);
  await(runtime->start());
  // `calls` is shared with the recording services, so being first here means being ahead of the
  // relay and mail steps too.
  EXPECT_EQ(calls.first(), QStringLiteral("listen"));
  EXPECT_EQ(pushed, QStringList{"/compose waiting"});

  ASSERT_TRUE(handler);
  handler(QStringLiteral("later"));
  EXPECT_EQ(pushed, (QStringList{"/compose waiting", "/compose later"}));

  // The channel keeps the handler after the runtime has ended; it opens nothing then.
  runtime.reset();
  // The handler object still exists, so it has to notice by itself that its runtime is gone and
  // must not touch it.
  handler(QStringLiteral("too late"));
  EXPECT_EQ(pushed.size(), 2);
}

TEST_F(MailRuntimeTest, minimisingIsNotAPauseButQuittingAndSleepingAre) {
  DesktopLifecycle lifecycle;
  QList<AppLifecycleState> states;
  // The lambda is called directly as each change is emitted, so `states` is complete without
  // draining events.
  QObject::connect(&lifecycle, &DesktopLifecycle::changed, [&](AppLifecycleState s) { states << s; });
  // Adds no entry: the expected list begins with hidden, since activating an application already
  // counted as resumed is no change.
  lifecycle.applicationStateChanged(Qt::ApplicationActive);   // the first activation: already resumed
  lifecycle.applicationStateChanged(Qt::ApplicationHidden);   // minimised
  lifecycle.applicationStateChanged(Qt::ApplicationInactive); // another window in front
  lifecycle.applicationStateChanged(Qt::ApplicationActive);
  lifecycle.prepareForSleep(true);
  lifecycle.prepareForSleep(false); // woken: resumed, then where the application really is
  lifecycle.aboutToQuit();
  QList<AppLifecycleState> expected{AppLifecycleState::hidden, AppLifecycleState::inactive, AppLifecycleState::resumed,
                                    AppLifecycleState::paused, AppLifecycleState::resumed};
  // The state after waking depends on the platform the test runs on. Inactive or hidden adds one
  // entry between the resumed of waking and the paused of quitting; an active application adds
  // none.
  if (qGuiApp->applicationState() == Qt::ApplicationInactive) expected << AppLifecycleState::inactive;
  if (qGuiApp->applicationState() == Qt::ApplicationHidden) expected << AppLifecycleState::hidden;
  expected << AppLifecycleState::paused;
  EXPECT_EQ(states, expected);
}

// Push messaging that answers as told and records what it is asked.
class FakePushMessaging final : public PushMessaging {
public:
  // `ready` also decides the token and both permission answers, so one flag turns the whole
  // service on or off. It is read at each call and may be changed between runtimes.
  QCoro::Task<bool> ensureReady() override {
    calls << QStringLiteral("ensureReady");
    co_return ready;
  }
  QCoro::Task<std::optional<QString>> token() override {
    calls << QStringLiteral("token");
    co_return ready ? std::optional<QString>(QStringLiteral("tok")) : std::nullopt;
  }
  QCoro::Task<bool> requestPermission() override {
    calls << QStringLiteral("requestPermission");
    co_return ready;
  }
  QCoro::Task<bool> isPermissionGranted() override { co_return ready; }
  QCoro::Task<std::optional<MailPush>> launchPush() override {
    calls << QStringLiteral("launchPush");
    co_return launch;
  }

  bool ready = true;
  std::optional<MailPush> launch;
  QStringList calls;
};

// Desktop notifications that keep the tap and new-mail handlers they are given
// and record the mail they are asked to show.
class KeptNotifications final : public RuntimeNotifications {
public:
  // Writes the set-up into the list shared with the mail and relay fakes, which lets a test place
  // it among their steps. Shown mail goes to `notified` instead.
  explicit KeptNotifications(QStringList &calls) : m_calls(calls) {}
  QCoro::Task<> setUp(std::function<void(const MailPush &)> onTap) override {
    m_calls << QStringLiteral("setUpNotifications");
    tap = std::move(onTap);
    co_return;
  }
  // The context object is ignored, so the kept handler is not tied to the lifetime of its
  // receiver.
  void onNewMail(QObject *, std::function<void(const NewMail &)> handler) override { newMail = std::move(handler); }
  // Identifies a notification by the uid of its first record; at(0) requires the mail to carry at
  // least one.
  QCoro::Task<> notify(NewMail mail) override {
    notified << mail.records.at(0).summary.uid;
    co_return;
  }

  std::function<void(const MailPush &)> tap;
  std::function<void(const NewMail &)> newMail;
  QList<qint64> notified;

private:
  QStringList &m_calls;
};

class MailRuntimeNotificationsTest : public MailRuntimeTest {
protected:
  MailRuntime::Services notifyingServices() {
    MailRuntime::Services s = services();
    s.notifications = &notifications;
    s.pushMessaging = &messaging;
    s.preferences = &preferences;
    return s;
  }

  // Builds mail for the first account with exactly one record, which is what notify() needs to
  // read a uid.
  NewMail mailWithUid(qint64 uid) {
    NewMail mail{accounts.at(0), {}, {ClassifiedSummary{}}};
    mail.folder.path = QStringLiteral("INBOX");
    mail.records[0].summary.uid = uid;
    return mail;
  }

  // `calls` belongs to the base fixture and is therefore constructed before this member takes a
  // reference to it.
  KeptNotifications notifications{calls};
  std::function<void(const MailPush &)> &tap = notifications.tap;
  std::function<void(const NewMail &)> &newMail = notifications.newMail;
  QList<qint64> &notified = notifications.notified;
  FakePushMessaging messaging;
  QTemporaryDir dir;
  // Follows `dir` because its path comes from there. Both last for the whole test, so a second
  // runtime in the same test finds what the first one stored.
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(MailRuntimeNotificationsTest, notificationsComeFirstPushLastAndNewMailIsShownOnlyWhileNotInFront) {
  MailRuntime runtime(notifyingServices());
  await(runtime.start());
  // Guards at(1) below, which requires two entries.
  ASSERT_GE(calls.size(), 2);
  EXPECT_EQ(calls.first(), QStringLiteral("setUpNotifications"));
  EXPECT_EQ(calls.at(1), QStringLiteral("restoreAgentAccess"));
  EXPECT_EQ(messaging.calls.first(), QStringLiteral("ensureReady"));
  ASSERT_TRUE(newMail);

  newMail(mailWithUid(1)); // in front: the user sees it arrive
  for (const auto state : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused}) {
    runtime.lifecycleChanged(state);
    // The uid encodes the state the mail arrived in, so a wrong list shows which state was handled
    // wrongly.
    newMail(mailWithUid(10 + int(state)));
  }
  runtime.lifecycleChanged(AppLifecycleState::resumed);
  newMail(mailWithUid(2));
  test::drainEvents();
  // Uids 1 and 2 arrived while the application was in front and must be absent. The paused state
  // still notifies: stopping the watchers does not silence mail that is reported anyway.
  EXPECT_EQ(notified, (QList<qint64>{10 + int(AppLifecycleState::inactive), 10 + int(AppLifecycleState::hidden),
                                     10 + int(AppLifecycleState::paused)}));

  pushed.clear();
  tap(MailPush{QStringLiteral("mail"), QStringLiteral("a"), QStringLiteral("INBOX"), 5});
  EXPECT_EQ(pushed, QStringList{"/message/a/5?mailbox=INBOX"});
}

TEST_F(MailRuntimeNotificationsTest, aTapAfterTheRuntimeEndedOpensNothing) {
  auto runtime = std::make_unique<MailRuntime>(notifyingServices());
  await(runtime->start());
  runtime.reset();
  pushed.clear();
  // `tap` lives in the notifications fake, which outlives the runtime, so this calls a handler
  // whose runtime has been destroyed.
  tap(MailPush{QStringLiteral("browser")});
  EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(MailRuntimeNotificationsTest, pushAsksForPermissionOnceHandsTheTokenOnAndOpensTheLaunchPush) {
  messaging.launch = MailPush{QStringLiteral("reauth"), QStringLiteral("a")};
  {
    // The inner block ends this runtime before the second one is made, while the preferences and
    // the messaging fake carry over.
    MailRuntime runtime(notifyingServices());
    await(runtime.start());
    EXPECT_EQ(messaging.calls, (QStringList{"ensureReady", "requestPermission", "token", "launchPush"}));
    EXPECT_TRUE(calls.contains(QStringLiteral("updatePushToken tok")));
    EXPECT_EQ(preferences.getBool(QStringLiteral("push_permission_asked")), true);
    EXPECT_EQ(pushed, QStringList{"/settings/account/a"});

    // The streams reach the runtime once it subscribed.
    pushed.clear();
    calls.clear();
    Q_EMIT messaging.tapped(MailPush{QStringLiteral("browser")});
    Q_EMIT messaging.received(MailPush{QStringLiteral("mail"), QStringLiteral("a")});
    Q_EMIT messaging.tokenRefreshed(QStringLiteral("new"));
    // The tap and the two asynchronous requests are checked together after the loop has run;
    // `calls` was cleared above, so start-up entries cannot satisfy the checks.
    test::drainEvents();
    EXPECT_EQ(pushed, QStringList{"/settings/browsers"});
    EXPECT_TRUE(calls.contains(QStringLiteral("syncAccount a")));
    EXPECT_TRUE(calls.contains(QStringLiteral("updatePushToken new")));
  }
  messaging.calls.clear();
  MailRuntime again(notifyingServices());
  await(again.start());
  // The stored flag suppresses requestPermission for the second runtime. The token is still
  // fetched and the launch push still asked for at each start.
  EXPECT_EQ(messaging.calls, (QStringList{"ensureReady", "token", "launchPush"}));
}

// The desktop build has no push service: the step asks, hears "not ready" and
// ends, without a permission question, a token or a subscription.
TEST_F(MailRuntimeNotificationsTest, withoutAPushServiceThePushStepEndsAfterAsking) {
  const struct {
    const char *what;
    // A null pointer selects the DesktopPushMessaging object declared below the table.
    PushMessaging *messaging;
  } rows[] = {{"fake not ready", &messaging}, {"desktop", nullptr}};
  DesktopPushMessaging desktop;
  messaging.ready = false;
  for (const auto &row : rows) {
    PushMessaging *used = row.messaging ? row.messaging : &desktop;
    MailRuntime::Services s = notifyingServices();
    s.pushMessaging = used;
    calls.clear();
    messaging.calls.clear();
    MailRuntime runtime(s);
    await(runtime.start());
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("updatePushToken"))) << row.what;
    EXPECT_FALSE(preferences.contains(QStringLiteral("push_permission_asked"))) << row.what;
    pushed.clear();
    // Emits on the service itself: an unsubscribed runtime is shown by the tap opening no page.
    Q_EMIT used->tapped(MailPush{QStringLiteral("browser")});
    EXPECT_TRUE(pushed.isEmpty()) << row.what;
  }
  EXPECT_FALSE(await(desktop.ensureReady()));
  // For the token and the launch push, false means an empty optional, not a false value inside
  // one.
  EXPECT_FALSE(await(desktop.token()));
  EXPECT_FALSE(await(desktop.isPermissionGranted()));
  EXPECT_FALSE(await(desktop.launchPush()));
}

} // namespace
} // namespace olvik
