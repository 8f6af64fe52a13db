#include "app/mail_runtime.h"
#include "app/mail_runtime_host.h"
#include "support/sync_test_support.h"
#include "support/coro_test.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::testAccount;

// The runtime over recording fakes: every service call is written to `calls`
// in the order it was made; pushes record the location and extra value.
class MailRuntimeTest : public ::testing::Test {
protected:
  MailRuntime::Services services() {
    MailRuntime::Services s;
    s.accounts = [this] { return accounts; };
    auto recording = [this](QString name) {
      return [this, name]() -> QCoro::Task<> {
        calls << name;
        if (failing.contains(name)) throw std::runtime_error("отказ службы");
        co_return;
      };
    };
    s.syncInstallation = recording(QStringLiteral("syncInstallation"));
    s.refreshWebAccounts = recording(QStringLiteral("refreshWebAccounts"));
    s.syncAll = recording(QStringLiteral("syncAll"));
    s.stopWatchers = recording(QStringLiteral("stopAll"));
    s.closeConnections = recording(QStringLiteral("closeAll"));
    s.sendAllScheduled = recording(QStringLiteral("sendAllScheduled"));
    s.syncAccount = [this](EmailAccount account) -> QCoro::Task<> {
      calls << QStringLiteral("syncAccount ") + account.id;
      co_return;
    };
    s.watch = [this](QList<EmailAccount> list) {
      QStringList ids;
      for (const EmailAccount &account : list) ids << account.id;
      calls << QStringLiteral("watch ") + ids.join(u',');
    };
    s.push = [this](QString location, QVariant extra) { pushed << location + (extra.isValid() ? u' ' + extra.toString() : QString()); };
    s.clock = &clock;
    return s;
  }

  ManualClock clock;
  QList<EmailAccount> accounts{testAccount(QStringLiteral("a"))};
  QStringList calls;
  QStringList failing;
  QStringList pushed;
};

TEST_F(MailRuntimeTest, startsTheServicesInOrderOnce) {
  MailRuntime runtime(services());
  await(runtime.start());
  await(runtime.start());
  EXPECT_EQ(calls, (QStringList{"syncInstallation", "refreshWebAccounts", "syncAll", "watch a"}));
  EXPECT_TRUE(runtime.polling());
}

TEST_F(MailRuntimeTest, aFailingStepIsLoggedAndTheStepsAfterItStillRun) {
  failing = {QStringLiteral("syncInstallation"), QStringLiteral("refreshWebAccounts")};
  MailRuntime::Services s = services();
  s.watch = [](QList<EmailAccount>) { throw std::runtime_error("наблюдение не запустилось"); };
  MailRuntime runtime(s);
  await(runtime.start());
  EXPECT_EQ(calls, (QStringList{"syncInstallation", "refreshWebAccounts", "syncAll"}));
  EXPECT_TRUE(runtime.polling());  // the step after the failing watchers
}

TEST_F(MailRuntimeTest, pollsEvery120SecondsFromItsStart) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  clock.advance(std::chrono::milliseconds(119'999));
  QTest::qWait(1);
  EXPECT_TRUE(calls.isEmpty());
  clock.advance(std::chrono::milliseconds(1));
  QTest::qWait(1);
  EXPECT_EQ(calls, QStringList{"syncAll"});
  for (int tick = 0; tick < 2; ++tick) {
    clock.advance(std::chrono::milliseconds(120'000));
    QTest::qWait(1);
  }
  EXPECT_EQ(calls, (QStringList{"syncAll", "syncAll", "syncAll"}));
}

TEST_F(MailRuntimeTest, pauseStopsPollingSendsHeldMailAndStopsWatchersThenResumeRestartsThem) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  runtime.lifecycleChanged(AppLifecycleState::paused);
  QTest::qWait(1);
  EXPECT_EQ(calls, (QStringList{"sendAllScheduled", "stopAll", "closeAll"}));
  EXPECT_FALSE(runtime.running());
  EXPECT_FALSE(runtime.polling());
  calls.clear();
  clock.advance(std::chrono::milliseconds(600'000));
  QTest::qWait(1);
  accounts << testAccount(QStringLiteral("b"));
  runtime.accountsChanged();  // not while paused
  EXPECT_TRUE(calls.isEmpty());

  runtime.lifecycleChanged(AppLifecycleState::resumed);
  QTest::qWait(1);
  EXPECT_EQ(calls, (QStringList{"syncAll", "watch a,b"}));
  EXPECT_TRUE(runtime.polling());
  calls.clear();
  clock.advance(std::chrono::milliseconds(120'000));
  QTest::qWait(1);
  EXPECT_EQ(calls, QStringList{"syncAll"});
}

TEST_F(MailRuntimeTest, inactiveAndHiddenOnlyMarkTheApplicationNotInFront) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  for (const AppLifecycleState state : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::detached}) {
    runtime.lifecycleChanged(state);
    EXPECT_FALSE(runtime.resumed());
    EXPECT_TRUE(runtime.running());
  }
  QTest::qWait(1);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(runtime.polling());
  runtime.lifecycleChanged(AppLifecycleState::resumed);
  EXPECT_TRUE(runtime.resumed());
}

TEST_F(MailRuntimeTest, theWatchersFollowTheAccountListWhileRunning) {
  MailRuntime runtime(services());
  await(runtime.start());
  calls.clear();
  accounts = {testAccount(QStringLiteral("b")), testAccount(QStringLiteral("c"))};
  runtime.accountsChanged();
  EXPECT_EQ(calls, QStringList{"watch b,c"});
}

TEST_F(MailRuntimeTest, tapsOpenThePageTheyPointTo) {
  MailRuntime runtime(services());
  const struct {
    PushTarget target;
    QString page;
  } cases[] = {
      {{QStringLiteral("reauth"), QStringLiteral("a b"), {}, {}}, QStringLiteral("/settings/account/a%20b")},
      {{QStringLiteral("reauth"), {}, {}, {}}, QString()},
      {{QStringLiteral("browser"), {}, {}, {}}, QStringLiteral("/settings/browsers")},
      {{QStringLiteral("mail"), QStringLiteral("a"), QStringLiteral("INBOX"), 42}, QStringLiteral("/message/a/42?mailbox=INBOX")},
      {{QStringLiteral("mail"), QStringLiteral("a"), {}, 42}, QString()},
      {{QStringLiteral("other"), {}, {}, {}}, QString()},
  };
  for (const auto &c : cases) {
    pushed.clear();
    runtime.open(c.target);
    EXPECT_EQ(pushed, c.page.isEmpty() ? QStringList() : QStringList{c.page}) << c.target.type.toStdString();
  }
  runtime.compose(QStringLiteral("request"));
  EXPECT_EQ(pushed.last(), QStringLiteral("/compose request"));
}

TEST_F(MailRuntimeTest, aPushSynchronisesOnlyAConfiguredAccount) {
  MailRuntime runtime(services());
  runtime.received({QStringLiteral("mail"), QStringLiteral("a"), {}, {}});
  runtime.received({QStringLiteral("mail"), QStringLiteral("gone"), {}, {}});
  runtime.received({QStringLiteral("mail"), {}, {}, {}});
  QTest::qWait(1);
  EXPECT_EQ(calls, QStringList{"syncAccount a"});
}

// The host makes a runtime while accounts exist and hands taps to the one alive.
TEST_F(MailRuntimeTest, theHostKeepsARuntimeExactlyWhileAccountsExistAndRoutesTapsToTheLiveOne) {
  int made = 0;
  MailRuntimeHost host([&] { ++made; return std::make_unique<MailRuntime>(services()); },
                       [this] { return !accounts.isEmpty(); });
  ASSERT_NE(host.runtime(), nullptr);
  host.shellShown(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.runtime()->started(); }));
  host.shellShown(nullptr);  // a rebuilt shell does not start it again
  accounts << testAccount(QStringLiteral("b"));
  host.accountsChanged();  // a change of the list keeps the runtime
  EXPECT_EQ(made, 1);

  accounts.clear();
  host.accountsChanged();
  EXPECT_EQ(host.runtime(), nullptr);
  pushed.clear();
  host.open({QStringLiteral("browser"), {}, {}, {}});
  EXPECT_TRUE(pushed.isEmpty());

  accounts << testAccount(QStringLiteral("c"));
  host.accountsChanged();
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(host.runtime()->started());
  host.open({QStringLiteral("browser"), {}, {}, {}});
  EXPECT_EQ(pushed, QStringList{"/settings/browsers"});

  // The lifecycle reaches the live runtime too.
  host.lifecycle().applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(host.runtime()->resumed());
  host.lifecycle().prepareForSleep(true);
  EXPECT_FALSE(host.runtime()->running());
  host.lifecycle().prepareForSleep(false);
  EXPECT_TRUE(host.runtime()->running());
}

// The compose listener is the first step and is awaited: its handler is in
// place, and a waiting link open, before any other service starts.
TEST_F(MailRuntimeTest, listensForComposeRequestsFirstAndOpensAWaitingOne) {
  std::function<void(QVariant)> handler;
  MailRuntime::Services s = services();
  s.listenForCompose = [&](std::function<void(QVariant)> onRequest) -> QCoro::Task<std::optional<QVariant>> {
    calls << QStringLiteral("listen");
    handler = std::move(onRequest);
    co_return QVariant(QStringLiteral("waiting"));
  };
  auto runtime = std::make_unique<MailRuntime>(s);
  await(runtime->start());
  EXPECT_EQ(calls.first(), QStringLiteral("listen"));
  EXPECT_EQ(pushed, QStringList{"/compose waiting"});

  ASSERT_TRUE(handler);
  handler(QStringLiteral("later"));
  EXPECT_EQ(pushed, (QStringList{"/compose waiting", "/compose later"}));

  // The channel keeps the handler after the runtime has ended; it opens nothing then.
  runtime.reset();
  handler(QStringLiteral("too late"));
  EXPECT_EQ(pushed.size(), 2);
}

TEST_F(MailRuntimeTest, minimisingIsNotAPauseButQuittingAndSleepingAre) {
  DesktopLifecycle lifecycle;
  QList<AppLifecycleState> states;
  QObject::connect(&lifecycle, &DesktopLifecycle::changed, [&](AppLifecycleState s) { states << s; });
  lifecycle.applicationStateChanged(Qt::ApplicationActive);    // the first activation: already resumed
  lifecycle.applicationStateChanged(Qt::ApplicationHidden);    // minimised
  lifecycle.applicationStateChanged(Qt::ApplicationInactive);  // another window in front
  lifecycle.applicationStateChanged(Qt::ApplicationActive);
  lifecycle.prepareForSleep(true);
  lifecycle.prepareForSleep(false);  // woken: resumed, then where the application really is
  lifecycle.aboutToQuit();
  QList<AppLifecycleState> expected{AppLifecycleState::hidden, AppLifecycleState::inactive, AppLifecycleState::resumed,
                                    AppLifecycleState::paused, AppLifecycleState::resumed};
  if (qGuiApp->applicationState() == Qt::ApplicationInactive) expected << AppLifecycleState::inactive;
  if (qGuiApp->applicationState() == Qt::ApplicationHidden) expected << AppLifecycleState::hidden;
  expected << AppLifecycleState::paused;
  EXPECT_EQ(states, expected);
}

} // namespace
} // namespace olvik
