/*
 * Exercises a host that holds one ordinary bar beside a list of pinned bars addressed by key.
 * Showing an ordinary bar replaces the one before it along with its action, and triggering, hiding
 * or a timeout takes it away. Pinned bars are untouched by all of that and change only through
 * calls that carry their key.
 */
#include "shared/widgets/snack_bar_host.h"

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
  // The second bar has no action, yet triggering still hides it.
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
  // The first trigger used up the action, so this one finds nothing to run.
  host.triggerAction();
  EXPECT_EQ(actions, 1);
}

TEST(SnackBarHost, hidesItselfAfterItsDuration) {
  SnackBarHost host(nullptr);
  QSignalSpy changed(&host, &SnackBarHost::changed);
  host.show(QStringLiteral("Готово"), {}, {}, 50);
  ASSERT_TRUE(host.isVisible());
  // The spy waits for a new emission, so the signals already sent by show() cannot satisfy it;
  // only the 50 ms timeout can.
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_FALSE(host.isVisible());
}

TEST(SnackBarHost, pinnedBarsAreNeverReplacedByOtherBars) {
  SnackBarHost host(nullptr);
  int retries = 0;
  host.pin(QStringLiteral("a"), QStringLiteral("Не отправлено."), QStringLiteral("Повторить"), [&] { ++retries; });
  host.pin(QStringLiteral("b"), QStringLiteral("Отправим через 30 с"), QStringLiteral("Отменить"), {},
           QStringLiteral("Отправить"), {});
  host.show(QStringLiteral("Код 482913 скопирован"));
  host.show(QStringLiteral("Письмо в архиве"), QStringLiteral("Отменить"), [] {});
  // These two calls concern the ordinary bar: neither runs the retry callback nor removes a pin.
  host.triggerAction();
  host.hide();
  ASSERT_EQ(host.pinnedBars().size(), 2);
  EXPECT_EQ(host.pinnedBars()[0].key, "a") << "oldest first";
  EXPECT_EQ(host.pinnedBar(QStringLiteral("a"))->actionLabel, "Повторить");

  // A pinned bar's action leaves the bar to its owner, who alone unpins it.
  host.triggerPinnedAction(QStringLiteral("a"));
  host.triggerPinnedAction(QStringLiteral("a"));
  EXPECT_EQ(retries, 2);
  ASSERT_NE(host.pinnedBar(QStringLiteral("a")), nullptr);

  // Pinning under the same key changes the bar in place.
  host.pin(QStringLiteral("a"), QStringLiteral("Отправляем…"));
  ASSERT_EQ(host.pinnedBars().size(), 2);
  EXPECT_EQ(host.pinnedBars()[0].text, "Отправляем…");
  EXPECT_TRUE(host.pinnedBars()[0].actionLabel.isEmpty());
  EXPECT_TRUE(host.updatePinned(QStringLiteral("b"), QStringLiteral("Отправим через 29 с")));
  // An unknown key is refused and adds no bar, which the count of one after the unpin below
  // confirms.
  EXPECT_FALSE(host.updatePinned(QStringLiteral("c"), QStringLiteral("—")));
  host.unpin(QStringLiteral("a"));
  ASSERT_EQ(host.pinnedBars().size(), 1);
  EXPECT_EQ(host.pinnedForQml()[0].toMap()[QStringLiteral("text")].toString(), "Отправим через 29 с");
}

} // namespace
} // namespace olvik
