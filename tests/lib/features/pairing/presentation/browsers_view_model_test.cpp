/*
 * Runs BrowsersViewModel over the real pairing service and a fake relay, and watches the stage,
 * the rows and the signals a screen would bind to. reload() and signOut() return at once and
 * finish later in the event loop, so each test checks the immediate state first and then waits for
 * the stage or signal that ends the work. A sign-out takes two steps: askSignOut() only asks, and
 * signOut() sends the request and then reloads the list.
 */
#include "features/pairing/presentation/browsers_view_model.h"

#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "support/fake_pairing.h"
#include "support/wait_until.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeAnswer;
using BrowsersStage = BrowsersViewModel::Stage;
using Json = nlohmann::ordered_json;

// The view model works on pairing.service, so it is declared last: built after the service and
// destroyed before it.
class BrowsersViewModelTest : public ::testing::Test {
protected:
  QVariantMap row(int index) const { return vm.rows().at(index).toMap(); }

  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  test::PairingOverRelay pairing{secureStore, preferences};
  BrowsersViewModel vm{pairing.service};
};

TEST_F(BrowsersViewModelTest, listsTheBrowsersWithTheirDetails) {
  const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
  pairing.relay.setBrowsers(
      Json::array({{{"id", "b1"}, {"browser", "Chrome"}, {"os", "Android"}, {"pairedAt", now}, {"lastSeenAt", now}},
                   {{"browser", "Firefox"}}}));
  vm.reload();
  // Set before reload() returns, so a screen can show progress without waiting for the event loop.
  EXPECT_EQ(vm.stage(), BrowsersStage::Loading);
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == BrowsersStage::Listed; }));
  ASSERT_EQ(vm.rows().size(), 2);
  EXPECT_EQ(row(0).value(QStringLiteral("title")), "Chrome · Android");
  EXPECT_EQ(row(0).value(QStringLiteral("details")), "Вход сегодня · в сети сегодня");
  EXPECT_EQ(row(0).value(QStringLiteral("phone")), true);
  // This browser came without times, which leaves its details empty.
  EXPECT_EQ(row(1).value(QStringLiteral("details")), "");
  EXPECT_EQ(row(1).value(QStringLiteral("canSignOut")), false); // no id to sign out with
}

TEST_F(BrowsersViewModelTest, anEmptyListAndAFailureAreTheirOwnStates) {
  vm.reload();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == BrowsersStage::Empty; }));

  // A second view model on the same service. The first one's request has already ended, so the
  // scripted failure cannot go to it by mistake.
  BrowsersViewModel failing(pairing.service);
  pairing.relay.script("GET", "/v1/installations/me/browsers", FakeAnswer::json(500, R"({"error":"internal"})"));
  failing.reload();
  ASSERT_TRUE(test::waitUntil([&] { return failing.stage() == BrowsersStage::Failed; }));
  EXPECT_EQ(failing.failure(), "Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.");
  failing.reload(); // "Повторить"
  // The scripted 500 served one request only; the repeat gets the relay's usual answer, an empty
  // list, and leaves the failed stage.
  ASSERT_TRUE(test::waitUntil([&] { return failing.stage() == BrowsersStage::Empty; }));
}

TEST_F(BrowsersViewModelTest, signOutAsksFirstThenReloadsAndSaysWhere) {
  pairing.relay.setBrowsers(Json::array({{{"id", "b1"}, {"browser", "Firefox"}, {"os", "Linux"}}}));
  vm.reload();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == BrowsersStage::Listed; }));
  QSignalSpy asked(&vm, &BrowsersViewModel::confirmSignOut);
  QSignalSpy said(&vm, &BrowsersViewModel::say);
  vm.askSignOut(0);
  ASSERT_EQ(asked.count(), 1);
  // The question is the signal's second argument and names the browser by its full title.
  EXPECT_EQ(asked[0][1].toString(), "Выйти из «Firefox · Linux»?");
  // Asking alone sends nothing to the relay.
  EXPECT_EQ(pairing.relay.callCount("DELETE", "/v1/installations/me/browsers/b1"), 0);

  vm.signOut(0);
  // The row is marked busy at once, before the relay has answered.
  EXPECT_EQ(row(0).value(QStringLiteral("busy")), true);
  ASSERT_TRUE(test::waitUntil([&] { return said.count() == 1; }));
  EXPECT_EQ(said[0][0].toString(), "Почта закрыта в «Firefox · Linux»");
  // The list is fetched again after the message, and with its only browser gone it ends as empty,
  // not as a list of no rows.
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == BrowsersStage::Empty; }));
}

TEST_F(BrowsersViewModelTest, aFailedSignOutSaysWhyAndFreesTheRow) {
  pairing.relay.setBrowsers(Json::array({{{"id", "b1"}}}));
  vm.reload();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == BrowsersStage::Listed; }));
  // Scripted after the list has loaded, so only the sign-out meets the error.
  pairing.relay.script("DELETE", "/v1/installations/me/browsers/b1", FakeAnswer::json(500, R"({"error":"x"})"));
  QSignalSpy said(&vm, &BrowsersViewModel::say);
  vm.signOut(0);
  ASSERT_TRUE(test::waitUntil([&] { return said.count() == 1; }));
  EXPECT_EQ(said[0][0].toString(), "Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.");
  // Free again, so the user can retry.
  EXPECT_EQ(row(0).value(QStringLiteral("busy")), false);
  // A failed sign-out keeps the browser in the list.
  EXPECT_EQ(vm.rows().size(), 1);
}

} // namespace
} // namespace olvik
