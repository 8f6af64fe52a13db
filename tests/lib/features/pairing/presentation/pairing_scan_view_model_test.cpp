/*
 * Checks the path from scanned texts to an approved browser. codesDetected opens a sheet and asks
 * the relay for a preview, a loaded preview with at least one ticked account enables approve, and
 * a successful approve closes the sheet and emits left with a message. The fake relay answers from
 * scripts and records the requests, so the tests look at both the view model's state and what was
 * sent. Answers arrive asynchronously, so a test waits on a state with waitUntil before it checks
 * the outcome.
 */
#include "features/pairing/presentation/pairing_scan_view_model.h"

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
using Preview = PairingScanViewModel::Preview;

// Both query values come back later: id gives the request path /v1/pairings/pairing-5/..., and c
// is sent as "code" in the approval body.
const QString kScanLink = QStringLiteral("https://relay.olvik.app/pair?id=pairing-5&c=abc");
// Differs from kScanLink in the host alone, so its refusal can only come from the host check.
const QString kForeignLink = QStringLiteral("https://example.com/pair?id=pairing-5&c=abc");

EmailAccount scanAccount(const QString &id, AuthMethod auth = AuthMethod::password) {
  EmailAccount a;
  a.id = id;
  a.email = id + QStringLiteral("@mail.ru");
  a.username = a.email;
  a.provider = MailProvider::mailru;
  a.auth = auth;
  return a;
}

// Each test starts with two password accounts, a1 and a2, and a secret stored for each of them.
class PairingScanViewModelTest : public ::testing::Test {
protected:
  // vm is already built when this body runs, so these accounts count only because the view model
  // reads the list later. Tests may still change the list up to the moment they open the sheet.
  PairingScanViewModelTest() {
    pairing.sources.list = {scanAccount(QStringLiteral("a1")), scanAccount(QStringLiteral("a2"))};
    for (const EmailAccount &a : pairing.sources.list)
      pairing.sources.secrets.insert(a.id, std::make_shared<PasswordSecret>(QStringLiteral("pw")));
  }

  // Waits for Loading to end either way, so tests of a failed preview can use it too. A failed
  // ASSERT here returns from this helper only; the calling test carries on.
  void openSheetAndWaitForPreview() {
    vm.codesDetected({kScanLink});
    ASSERT_TRUE(vm.sheetOpen());
    ASSERT_TRUE(test::waitUntil([&] { return vm.preview() != Preview::Loading; }));
  }

  // The order of these members matters: preferences needs the path from dir, pairing takes both
  // stores, and vm takes pairing and camera. Being last, vm is also destroyed first, while the
  // objects it was given still exist.
  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  test::PairingOverRelay pairing{secureStore, preferences};
  test::FakeCamera camera;
  PairingScanViewModel vm{pairing.service, pairing.sources, &camera};
};

TEST_F(PairingScanViewModelTest, aForeignCodeShowsTheLastingHintAndALaterLinkStillOpensTheSheet) {
  EXPECT_EQ(vm.instruction(), "Откройте relay.olvik.app/app на компьютере, выберите «Войти с телефона» и наведите "
                              "камеру на код.");
  vm.codesDetected({kForeignLink});
  EXPECT_TRUE(vm.wrongCode());
  EXPECT_FALSE(vm.sheetOpen());
  EXPECT_TRUE(vm.cameraActive());

  // One pairing link is enough to open the sheet, even with an unreadable text before it and a
  // foreign link after it in the same batch.
  vm.codesDetected({QStringLiteral("not a link"), kScanLink, kForeignLink});
  EXPECT_TRUE(vm.sheetOpen());
  EXPECT_FALSE(vm.cameraActive());
  EXPECT_TRUE(vm.wrongCode()); // the hint stays for the life of the screen
}

TEST_F(PairingScanViewModelTest, aSecondBatchWhileTheSheetIsOpenIsIgnored) {
  vm.codesDetected({kScanLink});
  vm.codesDetected({QStringLiteral("https://relay.olvik.app/pair?id=other&c=x")});
  // The counts are read once the first preview has ended. One call for pairing-5 and none for the
  // other id show that the second batch was dropped, not queued.
  ASSERT_TRUE(test::waitUntil([&] { return vm.preview() != Preview::Loading; }));
  EXPECT_EQ(pairing.relay.callCount("POST", "/v1/pairings/pairing-5/preview"), 1);
  EXPECT_EQ(pairing.relay.callCount("POST", "/v1/pairings/other/preview"), 0);
}

TEST_F(PairingScanViewModelTest, dismissingTheSheetRestartsTheCameraAndTheSameCodeOpensItAgain) {
  openSheetAndWaitForPreview();
  vm.dismissSheet();
  EXPECT_FALSE(vm.sheetOpen());
  EXPECT_TRUE(vm.cameraActive());
  vm.codesDetected({kScanLink});
  EXPECT_TRUE(vm.sheetOpen());
  // A count of 2 shows that reopening asks the relay again instead of reusing the first preview.
  ASSERT_TRUE(test::waitUntil([&] { return pairing.relay.callCount("POST", "/v1/pairings/pairing-5/preview") == 2; }));
}

TEST_F(PairingScanViewModelTest, approvalWaitsForTheBrowserPreviewAndAnySelectedAccount) {
  // The delay holds the preview in Loading long enough for the checks below to see that state.
  pairing.relay.delay("POST", "/v1/pairings/pairing-5/preview", std::chrono::milliseconds(100));
  vm.codesDetected({kScanLink});
  EXPECT_EQ(vm.preview(), Preview::Loading);
  EXPECT_EQ(vm.previewTitle(), "Проверяем код…");
  EXPECT_FALSE(vm.approveEnabled()); // nothing goes to a browser not yet seen
  ASSERT_TRUE(test::waitUntil([&] { return vm.preview() == Preview::Loaded; }));
  EXPECT_EQ(vm.previewTitle(), "Firefox · Linux");
  EXPECT_EQ(vm.previewText(), "Просит открыть почту. Это ваш браузер?");
  EXPECT_TRUE(vm.approveEnabled());

  // Both accounts start ticked. Unticking a1 leaves a2, which is enough to approve; unticking a2
  // leaves none and turns approval off; ticking a2 again gives the rows false, true.
  vm.toggleAccount(0);
  EXPECT_TRUE(vm.approveEnabled());
  vm.toggleAccount(1);
  EXPECT_FALSE(vm.approveEnabled()); // every account unticked
  vm.toggleAccount(1);
  EXPECT_EQ(vm.accountRows()[0].toMap().value(QStringLiteral("selected")), false);
  EXPECT_EQ(vm.accountRows()[1].toMap().value(QStringLiteral("selected")), true);
}

TEST_F(PairingScanViewModelTest, aFailedPreviewKeepsApprovalOffAndSaysWhy) {
  // The first answer carries a message, which is shown as it stands. The second has only an error
  // code, so the general text takes its place.
  const struct {
    FakeAnswer answer;
    const char *text;
  } rows[] = {
      {FakeAnswer::json(404, R"({"error":"pairing_not_found","message":"Код не найден"})"), "Код не найден"},
      {FakeAnswer::json(500, R"({"error":"internal"})"), "Сервер Olvik не ответил. Попробуйте ещё раз чуть позже."},
  };
  for (const auto &row : rows) {
    // Scripted before the sheet opens, because opening it is what sends the preview request.
    pairing.relay.script("POST", "/v1/pairings/pairing-5/preview", row.answer);
    openSheetAndWaitForPreview();
    EXPECT_EQ(vm.preview(), Preview::Failed);
    EXPECT_EQ(vm.previewTitle(), "Не удалось проверить код");
    EXPECT_EQ(vm.previewText(), QString::fromUtf8(row.text));
    EXPECT_FALSE(vm.approveEnabled());
    // Called although approval is disabled: the view model itself must refuse, not just the
    // button. The zero count after the loop confirms that nothing was sent.
    vm.approve();
    EXPECT_FALSE(vm.approving());
    // The next row needs a closed sheet, since codes are ignored while one is open.
    vm.dismissSheet();
  }
  EXPECT_EQ(pairing.relay.callCount("POST", "/v1/pairings/pairing-5/approve"), 0);
}

TEST_F(PairingScanViewModelTest, anApprovalSendsTheTickedAccountsInOrderAndLeaves) {
  // The list becomes a0, a1, a2. Unticking index 1 drops a1, so the body must hold a0 and then a2.
  // The oauthRelay account is also what turns relayOAuthNote on.
  pairing.sources.list.prepend(scanAccount(QStringLiteral("a0"), AuthMethod::oauthRelay));
  pairing.sources.secrets.insert(
      QStringLiteral("a0"), std::make_shared<RelayOAuthSecret>(QStringLiteral("t"), QDateTime::currentDateTimeUtc()));
  openSheetAndWaitForPreview();
  EXPECT_TRUE(vm.relayOAuthNote());
  vm.toggleAccount(1);
  QSignalSpy left(&vm, &PairingScanViewModel::left);
  vm.approve();
  EXPECT_TRUE(vm.approving());
  EXPECT_FALSE(vm.approveEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return left.count() == 1; }));
  EXPECT_EQ(left[0][0].toString(), "Почта открыта в браузере");
  EXPECT_FALSE(vm.sheetOpen());
  EXPECT_FALSE(vm.cameraActive());

  // Kept in a local so that begin, end and the found call all belong to one container that
  // outlives the search.
  const auto calls = pairing.relay.calls();
  const auto approval = std::find_if(calls.begin(), calls.end(), [](const test::FakeCall &call) {
    return call.path == "/v1/pairings/pairing-5/approve";
  });
  ASSERT_NE(approval, calls.end());
  const auto body = nlohmann::ordered_json::parse(approval->body);
  EXPECT_EQ(body["code"], "abc");
  // The size is asserted first because body is const: indexing a const JSON array past its end is
  // undefined, it does not add an element.
  ASSERT_EQ(body["accounts"].size(), 2u);
  EXPECT_EQ(body["accounts"][0]["accountId"], "a0");
  EXPECT_EQ(body["accounts"][1]["accountId"], "a2");
}

TEST_F(PairingScanViewModelTest, anApprovalTheRelayAnswersWithNoAccountsSaysSo) {
  // A 200 with zero accounts still counts as success: left is emitted as usual and only its
  // message differs.
  pairing.relay.script("POST", "/v1/pairings/pairing-5/approve", FakeAnswer::json(200, R"({"accounts":0})"));
  openSheetAndWaitForPreview();
  QSignalSpy left(&vm, &PairingScanViewModel::left);
  vm.approve();
  ASSERT_TRUE(test::waitUntil([&] { return left.count() == 1; }));
  EXPECT_EQ(left[0][0].toString(), "Браузер подключён, но без ящиков");
}

TEST_F(PairingScanViewModelTest, aFailedApprovalKeepsTheSheetOpenForAnotherTry) {
  pairing.relay.script("POST", "/v1/pairings/pairing-5/approve",
                       FakeAnswer::json(409, R"({"error":"pairing_not_allowed","message":"Код уже использован"})"));
  openSheetAndWaitForPreview();
  QSignalSpy left(&vm, &PairingScanViewModel::left);
  vm.approve();
  // left is not emitted on failure, so the wait is on approving. approve() sets that flag before
  // it returns, so the wait cannot end before the request has begun.
  ASSERT_TRUE(test::waitUntil([&] { return !vm.approving(); }));
  EXPECT_EQ(vm.sheetError(), "Код уже использован");
  EXPECT_TRUE(vm.sheetOpen());
  EXPECT_TRUE(vm.approveEnabled());
  EXPECT_EQ(left.count(), 0);
}

TEST_F(PairingScanViewModelTest, followsTheCameraComingAndGoing) {
  EXPECT_TRUE(vm.cameraAvailable());
  EXPECT_EQ(vm.cameraError(), "");
  QSignalSpy changed(&vm, &PairingScanViewModel::changed);
  camera.setPresent(false);
  // At least one signal is required; the exact number is left open.
  EXPECT_GE(changed.count(), 1);
  EXPECT_FALSE(vm.cameraAvailable());
  EXPECT_EQ(vm.cameraError(), "Камера недоступна.");
  camera.setPresent(true);
  EXPECT_EQ(vm.cameraError(), "");
  // The camera is present again here, so this error comes from the reported failure and not from a
  // missing device.
  vm.cameraFailed();
  EXPECT_EQ(vm.cameraError(), "Камера недоступна.");
}

} // namespace
} // namespace olvik
