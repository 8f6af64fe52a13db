/*
 * Drives the storage settings view model through its public calls and checks the texts, the stored
 * settings and the work done on the storage. The fixture wires one preferences store into both
 * setting controllers and one fake storage into the usage provider, so a test can set the storage
 * up, act on the screen and read the effects on either side. Actions finish asynchronously: a test
 * calls `screen()`, acts, then `settle()`, and looks at results after that. A variant of the
 * fixture makes preference writes fail, and the last test swaps the fake for real storage on a
 * temporary directory.
 */
#include "features/settings/presentation/storage_view_model.h"

#include "core/settings/bool_setting_controller.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "features/settings/data/mail_offline_storage.h"
#include "features/settings/data/storage_usage_provider.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "lib/features/settings/data/temporary_offline_storage.h"
#include "shared/domain/mail_error_text.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/wait_until.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using Confirmation = StorageViewModel::Confirmation;

// Takes the expected text from the mapping itself, so rewording the generic message does not break
// these tests. It matches as long as the fake's failures are described the same way as a plain
// `std::runtime_error`; the "x" does not reach the user.
QString fakeFailureText() { return describeMailError(std::make_exception_ptr(std::runtime_error("x"))); }

// The screen over fake storage and the real setting controllers on a
// preferences file; `brokenDisk` makes every preference write fail.
class StorageViewModelTest : public ::testing::Test {
protected:
  // `dir` is declared before `preferences`, so it already exists when these initialisers ask it
  // for a path. Swapping the two members would use an unconstructed directory.
  explicit StorageViewModelTest(bool brokenDisk = false)
      : preferences(brokenDisk ? dir.filePath(QStringLiteral("file/preferences.json"))
                               : dir.filePath(QStringLiteral("preferences.json"))) {
    if (brokenDisk) {
      // An ordinary file named `file` takes the place of the directory that the preferences path
      // needs, so "file/preferences.json" cannot be created. This works without changing
      // permissions, which a privileged user could bypass.
      QFile blocker(dir.filePath(QStringLiteral("file")));
      blocker.open(QIODevice::WriteOnly);
    }
  }

  // Builds the view model on the first call and returns the same one afterwards. Set
  // `storage.current` before that call, since the first measurement happens in here. The wait uses
  // EXPECT because ASSERT returns without a value and so cannot be used in a function that returns
  // a reference.
  StorageViewModel &screen() {
    if (!vm) {
      vm = std::make_unique<StorageViewModel>(StorageViewModel::Services{enabled, limit, storage, usage, snackBars});
      EXPECT_TRUE(test::waitUntil([&] { return vm->usageKnown(); }));
    }
    return *vm;
  }
  // Waits for the running action first and for a known usage second, so that a measurement started
  // by the action is covered too. It reads `vm` directly, so `screen()` must have been called
  // before. A failed ASSERT leaves this function but not the calling test.
  void settle() {
    ASSERT_TRUE(test::waitUntil([&] { return !vm->busy(); }));
    ASSERT_TRUE(test::waitUntil([&] { return vm->usageKnown(); }));
  }

  // Declaration order matters here: members are destroyed in reverse, so the view model goes first
  // and the services it was given outlive it, with the directory removed last.
  QTemporaryDir dir;
  JsonPreferencesStore preferences;
  OfflineStorageEnabledController enabled{preferences};
  OfflineStorageLimitController limit{preferences};
  test::FakeOfflineStorage storage;
  StorageUsageProvider usage{storage};
  SnackBarHost snackBars{nullptr};
  std::unique_ptr<StorageViewModel> vm;
};

TEST_F(StorageViewModelTest, anEmptyStoreWithTheDefaultLimitReadsZeroOfTwoHundredFifty) {
  EXPECT_TRUE(screen().enabled());
  EXPECT_EQ(screen().usageText(), QStringLiteral("0 МБ из 250 МБ"));
  EXPECT_EQ(screen().bodiesText(), QStringLiteral("0 МБ"));
  EXPECT_DOUBLE_EQ(screen().usageFraction(), 0);
  EXPECT_FALSE(screen().clearShown());
  QStringList texts;
  // The rows are maps inside variants; the `text` key holds the label. Comparing the whole list
  // fixes both the offered sizes and their order.
  for (const QVariant &row : screen().limits()) texts << row.toMap().value(QStringLiteral("text")).toString();
  EXPECT_EQ(texts, (QStringList{"100 МБ", "250 МБ", "500 МБ", "1 ГБ", "2 ГБ"}));
}

TEST_F(StorageViewModelTest, theUsageViewCountsUntilMeasuredThenShowsTheBarAndRows) {
  // The closed gate holds the measurement back, so the waiting state can be observed. `screen()`
  // would not do here: it waits for a known usage, which cannot arrive until the gate opens.
  storage.gate.closed = true;
  storage.current = {100 * test::kMebibyte, 20 * test::kMebibyte, 5 * test::kMebibyte};
  vm = std::make_unique<StorageViewModel>(StorageViewModel::Services{enabled, limit, storage, usage, snackBars});
  EXPECT_EQ(vm->usageText(), QStringLiteral("Считаем…"));
  EXPECT_FALSE(vm->clearShown());
  storage.gate.open();
  ASSERT_TRUE(test::waitUntil([&] { return vm->usageKnown(); }));
  EXPECT_EQ(vm->usageText(), QStringLiteral("125 МБ из 250 МБ"));
  // 100 + 20 + 5 = 125 MB used, and 125 / 250 gives 0.5.
  EXPECT_DOUBLE_EQ(vm->usageFraction(), 0.5);
  EXPECT_EQ(vm->bodiesText(), QStringLiteral("100 МБ"));
  EXPECT_EQ(vm->imagesText(), QStringLiteral("20 МБ"));
  // A size under ten megabytes keeps one decimal, hence "5,0" next to the whole numbers above.
  EXPECT_EQ(vm->attachmentsText(), QStringLiteral("5,0 МБ"));
  EXPECT_TRUE(vm->clearShown());

  storage.current = {600 * test::kMebibyte, 0, 0}; // over the limit: the bar stays full
  // Changing the fake's numbers tells nobody, so the provider is asked to measure again. Here 600
  // / 250 would be 2.4, and the fraction is capped at 1.
  usage.invalidate();
  ASSERT_TRUE(test::waitUntil([&] { return vm->usageKnown(); }));
  EXPECT_DOUBLE_EQ(vm->usageFraction(), 1);
}

TEST_F(StorageViewModelTest, turningStorageOffAndCancellingKeepsItOnAndDeletesNothing) {
  storage.current = {10 * test::kMebibyte, 0, 0};
  // Asking to turn storage off just opens the confirmation; the switch still reads on until
  // `confirm()`.
  screen().requestEnabled(false);
  EXPECT_EQ(screen().confirmation(), Confirmation::turnOff);
  EXPECT_EQ(screen().confirmationTitle(), QStringLiteral("Не хранить письма?"));
  EXPECT_EQ(screen().confirmationAction(), QStringLiteral("Не хранить"));
  EXPECT_TRUE(screen().enabled());

  screen().cancel();
  // Lets queued work run before the checks. Without it, a clear wrongly started by `cancel()`
  // could still be pending and the count of zero would prove nothing.
  test::drainEvents();
  EXPECT_EQ(screen().confirmation(), Confirmation::none);
  EXPECT_TRUE(screen().enabled());
  EXPECT_EQ(storage.clears, 0);
  EXPECT_EQ(screen().usageText(), QStringLiteral("10 МБ из 250 МБ"));
}

TEST_F(StorageViewModelTest, confirmingTurnsStorageOffClearsItAndMeasuresAgain) {
  storage.current = {10 * test::kMebibyte, 0, 0};
  screen().requestEnabled(false);
  screen().confirm();
  settle();
  EXPECT_FALSE(screen().enabled());
  // Looks at the stored preference as well as the controller, since a change held by the
  // controller alone would be lost on the next start.
  EXPECT_EQ(preferences.getBool(QStringLiteral("offline_storage_enabled")), false);
  EXPECT_EQ(storage.clears, 1);
  EXPECT_FALSE(screen().clearShown()); // off and empty: only the switch is left

  screen().requestEnabled(true);
  settle();
  EXPECT_TRUE(screen().enabled());
  EXPECT_EQ(screen().confirmation(), Confirmation::none); // turning on asks nothing
}

TEST_F(StorageViewModelTest, clearingAsksFirstAndLeavesTheSwitchAlone) {
  storage.current = {10 * test::kMebibyte, 2 * test::kMebibyte, 0};
  screen().requestClear();
  EXPECT_EQ(screen().confirmationTitle(), QStringLiteral("Удалить сохранённые письма?"));
  EXPECT_EQ(screen().confirmationAction(), QStringLiteral("Удалить"));
  screen().cancel();
  EXPECT_EQ(storage.clears, 0);

  // Asks again after the cancel. The final count of one shows that the cancelled request was
  // dropped and not carried out along with the confirmed one.
  screen().requestClear();
  screen().confirm();
  settle();
  EXPECT_EQ(storage.clears, 1);
  EXPECT_TRUE(screen().enabled());
  EXPECT_EQ(screen().usageText(), QStringLiteral("0 МБ из 250 МБ"));
  EXPECT_FALSE(screen().clearShown());
}

TEST_F(StorageViewModelTest, aLowerLimitTrimsAtOnceAndSaysWhatWasFreed) {
  storage.current = {200 * test::kMebibyte, 40 * test::kMebibyte, 0};
  EXPECT_EQ(screen().usageText(), QStringLiteral("240 МБ из 250 МБ"));
  screen().chooseLimit(100);
  settle();
  EXPECT_EQ(limit.limitMb(), 100);
  EXPECT_EQ(preferences.getInt(QStringLiteral("offline_storage_limit_mb")), 100);
  // Choosing a limit needs no confirmation: the setting is stored and one trim runs straight away.
  EXPECT_EQ(storage.trims, 1);
  // The fake still holds 120 MB after its trim, more than the new limit, and the text says so
  // without capping. The freed amount is what really went, 240 - 120 = 120, and not the distance
  // to the limit, 240 - 100 = 140.
  EXPECT_EQ(screen().usageText(), QStringLiteral("120 МБ из 100 МБ"));
  EXPECT_EQ(snackBars.text(), QStringLiteral("Освобождено 120 МБ"));
}

TEST_F(StorageViewModelTest, aLimitNotOfferedIsIgnored) {
  // 300 is not among the offered sizes, so neither the setting nor the storage may change. The
  // events are drained first so that a trim started by mistake would be counted.
  screen().chooseLimit(300);
  test::drainEvents();
  EXPECT_EQ(limit.limitMb(), 250);
  EXPECT_EQ(storage.trims, 0);
}

TEST_F(StorageViewModelTest, failedClearsAndTrimsAreShownNotLost) {
  storage.current = {10 * test::kMebibyte, 0, 0};
  storage.failClear = true;
  screen().requestClear();
  screen().confirm();
  settle();
  EXPECT_TRUE(snackBars.isVisible());
  EXPECT_EQ(snackBars.text(), fakeFailureText());
  // The usage is measured again after a failed clear, or left as it was; either way the text must
  // not claim that the 10 MB are gone.
  EXPECT_EQ(screen().usageText(), QStringLiteral("10 МБ из 250 МБ"));

  snackBars.hide();
  storage.failTrim = true;
  screen().chooseLimit(100);
  settle();
  EXPECT_EQ(snackBars.text(), fakeFailureText());
  EXPECT_EQ(limit.limitMb(), 100); // the limit holds; the next trim follows it
}

TEST_F(StorageViewModelTest, aFailedTurnOffStillClearsAndSaysWhy) {
  storage.failClear = true;
  storage.current = {10 * test::kMebibyte, 0, 0};
  screen().requestEnabled(false);
  screen().confirm();
  settle();
  // The failed clear does not roll the switch back: storage stays off although the old data could
  // not be deleted.
  EXPECT_FALSE(screen().enabled());
  EXPECT_EQ(snackBars.text(), fakeFailureText());
}

class StorageViewModelOnBrokenDiskTest : public StorageViewModelTest {
protected:
  // TEST_F builds its fixture without arguments, so the broken disk needs a class of its own to
  // pass the flag.
  StorageViewModelOnBrokenDiskTest() : StorageViewModelTest(true) {}
};

TEST_F(StorageViewModelOnBrokenDiskTest, aSettingThatCannotBeWrittenIsShownAndTheTrimStillRuns) {
  storage.current = {200 * test::kMebibyte, 0, 0};
  screen().chooseLimit(100);
  settle();
  EXPECT_TRUE(snackBars.isVisible());
  // The failed write does not stop the action: the trim runs, and the text below already counts
  // against 100, so the new limit holds in memory for this session.
  EXPECT_EQ(storage.trims, 1);
  EXPECT_EQ(screen().usageText(), QStringLiteral("100 МБ из 100 МБ"));

  // Hiding the first message makes the visibility check below prove that turning storage off
  // reported a failure of its own.
  snackBars.hide();
  screen().requestEnabled(false);
  screen().confirm();
  settle();
  EXPECT_TRUE(snackBars.isVisible());
  EXPECT_EQ(storage.clears, 1);
}

// Against the real offline storage: a lower limit evicts the least recently
// used images and the usage view shows the smaller total.
TEST(StorageViewModelOnRealStorage, aLowerLimitEvictsAndTheUsageViewShrinks) {
  // Declared first and so destroyed last, because the references and services below point into it.
  test::TemporaryOfflineStorage real;
  JsonPreferencesStore &preferences = real.preferences;
  const QTemporaryDir &cacheDir = real.cacheDir;
  MailOfflineStorage &offline = real.offline;
  OfflineStorageEnabledController enabled{preferences};
  OfflineStorageLimitController limit{preferences};
  StorageUsageProvider usage{offline};
  SnackBarHost snackBars{nullptr};
  // Three saved images of 60 test::kMebibyte each (sparse files), opened a day apart.
  QDir(cacheDir.path()).mkpath(QStringLiteral("mail_images"));
  for (int day = 1; day <= 3; ++day) {
    // The digit repeated forty times gives three distinct names, "111…" to "333…".
    QFile image(cacheDir.filePath(QStringLiteral("mail_images/%1").arg(QString(40, QChar(u'0' + day)))));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    // Growing an empty file sets its length without writing 60 MB of data, which keeps the test
    // quick.
    ASSERT_TRUE(image.resize(60 * test::kMebibyte));
    // Explicit times one day (86,400 seconds) apart fix the order of eviction; files created
    // within the same moment could not be told apart. The file must still be open for
    // `setFileTime` to work.
    ASSERT_TRUE(image.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + day * 86'400),
                                  QFileDevice::FileModificationTime));
  }

  StorageViewModel vm(StorageViewModel::Services{enabled, limit, offline, usage, snackBars});
  ASSERT_TRUE(test::waitUntil([&] { return vm.usageKnown(); }, 10000));
  EXPECT_EQ(vm.usageText(), QStringLiteral("180 МБ из 250 МБ"));
  vm.chooseLimit(100);
  ASSERT_TRUE(test::waitUntil([&] { return !vm.busy() && vm.usageKnown(); }, 10000));
  // Removing one image leaves 120 MB, still over 100, so a second one goes as well: 180 - 60 - 60
  // = 60 left and 120 freed.
  EXPECT_EQ(vm.usageText(), QStringLiteral("60 МБ из 100 МБ"));
  EXPECT_EQ(snackBars.text(), QStringLiteral("Освобождено 120 МБ"));
  // Lets the database finish outstanding work before the locals, and the storage under them, are
  // destroyed.
  test::drain(*real.database);
}

} // namespace
} // namespace olvik
