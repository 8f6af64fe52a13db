/*
 * Checks when DesktopLifecycle takes and releases its sleep lock around the work done before a
 * sleep. A fake inhibitor logs the calls, and a promise keeps the pause work waiting until the
 * test finishes it. Each test can thus place the end of that work before or after the wake and
 * compare the whole log.
 */
#include "app/app_lifecycle.h"

#include "support/coro_test.h"
#include "support/drain.h"

#include <QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace olvik::test {
namespace {

// Records what the lifecycle asks of it; the state is whether the lock is held.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
  // The log is shared because the lifecycle owns the inhibitor; the fixture keeps the other
  // reference to read it.
  explicit FakeSleepInhibitor(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
  void take() override { m_calls->append(QStringLiteral("take")); }
  void release() override { m_calls->append(QStringLiteral("release")); }

private:
  std::shared_ptr<QStringList> m_calls;
};

class SleepLockTest : public ::testing::Test {
protected:
  SleepLockTest() {
    // The pause work counts its start, then waits at the gate. The failure flag is read only after
    // the gate opens, so the exception comes from work already under way.
    lifecycle.setPauseWork([this]() -> QCoro::Task<> {
      ++pauses;
      co_await gate->future();
      if (pauseFails) throw std::runtime_error("the server went away");
    });
    gate->start();
  }

  // calls is declared before lifecycle, whose initializer passes it to the fake.
  std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
  DesktopLifecycle lifecycle{std::make_unique<FakeSleepInhibitor>(calls)};
  std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
  int pauses = 0;
  bool pauseFails = false;
};

TEST_F(SleepLockTest, theLockIsHeldWhileAwakeAndGivenBackOnlyWhenThePauseWorkEnds) {
  EXPECT_EQ(*calls, QStringList{"take"}) << "held from the start, before any sleep is announced";
  lifecycle.prepareForSleep(true);
  // Draining lets the pause work run up to the gate. Without it, an unchanged log would prove
  // nothing.
  drainEvents();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(*calls, QStringList{"take"}) << "the sleep waits while held mail is being sent";
  gate->finish();
  drainEvents();
  EXPECT_EQ(*calls, (QStringList{"take", "release"}));

  lifecycle.prepareForSleep(false);
  EXPECT_EQ(*calls, (QStringList{"take", "release", "take"})) << "taken again for the next sleep";
}

TEST_F(SleepLockTest, aFailedPauseStillLetsTheSystemSleep) {
  pauseFails = true;
  lifecycle.prepareForSleep(true);
  gate->finish();
  drainEvents();
  // The release has to follow a throwing pause as well, or one failed send would keep the system
  // awake.
  EXPECT_EQ(*calls, (QStringList{"take", "release"}));
}

TEST_F(SleepLockTest, pauseWorkEndingAfterTheWakeLeavesTheNewLockAlone) {
  lifecycle.prepareForSleep(true);
  drainEvents();
  lifecycle.prepareForSleep(false);
  gate->finish();
  drainEvents();
  // The log has no release: the late end belongs to the sleep that is over, and releasing now
  // would give up the lock taken on waking.
  EXPECT_EQ(*calls, (QStringList{"take", "take"}));
}

} // namespace
} // namespace olvik::test
