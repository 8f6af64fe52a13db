/*
 * Drives a SnackBarHost through replacement, its action and its timeout, and reads the outcome
 * from its visible state, its serial and the changed signal. Only the timeout case needs a running
 * event loop; the others act synchronously.
 */
#include "app/snack_bar_host.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(SnackBarHost, aNewSnackBarReplacesTheCurrentOne) {
  SnackBarHost host(nullptr);
  int firstActions = 0;
  host.show(QStringLiteral("Письмо в архиве"), QStringLiteral("Отменить"), [&] { ++firstActions; });
  const int firstSerial = host.serial();
  host.show(QStringLiteral("Не удалось отправить"));
  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.text(), QStringLiteral("Не удалось отправить"));
  EXPECT_TRUE(host.actionLabel().isEmpty());
  EXPECT_GT(host.serial(), firstSerial);
  host.triggerAction();
  EXPECT_EQ(firstActions, 0) << "the replaced bar's action is gone";
  EXPECT_FALSE(host.isVisible());
}

TEST(SnackBarHost, theActionRunsOnceAndHidesTheBar) {
  SnackBarHost host(nullptr);
  int actions = 0;
  host.show(QStringLiteral("Удалено"), QStringLiteral("Отменить"), [&] {
    ++actions;
    EXPECT_FALSE(host.isVisible()) << "hidden before the action runs";
  });
  host.triggerAction();
  host.triggerAction();
  EXPECT_EQ(actions, 1);
}

TEST(SnackBarHost, hidesItselfAfterItsDuration) {
  SnackBarHost host(nullptr);
  QSignalSpy changed(&host, &SnackBarHost::changed);
  host.show(QStringLiteral("Готово"), {}, {}, 50);
  ASSERT_TRUE(host.isVisible());
  // The emission from show() came before this wait, so it does not count; wait() runs the event
  // loop until the next one. The bar asks for 50 ms, and the 2000 ms limit leaves room for a slow
  // machine.
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_FALSE(host.isVisible());
}

} // namespace
} // namespace olvik
