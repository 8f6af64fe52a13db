/*
 * Checks the screen that shows a pairing code and polls until a phone answers. start() asks for a
 * new pairing and moves from Waiting to Showing; each poll, or a call to check(), then asks for
 * its status. An approval takes over the mailboxes and emits finished, while an expired code stops
 * the polling until start() is called again. The first group of tests scripts the relay's answers;
 * the second uses a gated service to hold a status request open while the view model is ticked or
 * destroyed.
 */
#include "features/pairing/presentation/web_pairing_view_model.h"

#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "support/coro_test.h"
#include "support/fake_pairing.h"
#include "support/wait_until.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using PairingStage = WebPairingViewModel::Stage;

// The name goes into the JSON unescaped, so it must be a plain word: "expired" gives
// {"status":"expired"}.
FakeAnswer statusAnswer(const char *name) {
  return FakeAnswer::json(200, std::string(R"({"status":")") + name + "\"}");
}

class WebPairingViewModelTest : public ::testing::Test {
protected:
  // A short interval lets several polls pass within one wait. It is set here, before any test
  // calls start().
  WebPairingViewModelTest() { vm.setPollInterval(10ms); }

  // The fake relay numbers its pairings: the first start() in a test gets pairing-1, the next one
  // pairing-2.
  int statusCalls(const char *id = "pairing-1") const {
    // Appended rather than concatenated: GCC 12 warns falsely on a temporary string plus a literal.
    std::string path = "/v1/pairings/";
    path.append(id);
    return pairing.relay.callCount("GET", path);
  }

  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  test::PairingOverRelay pairing{secureStore, preferences};
  WebPairingViewModel vm{pairing.service, pairing.sources};
};

TEST_F(WebPairingViewModelTest, showsTheCodeThenTakesOverTheMailboxesOnceAPhoneApproves) {
  // Answers scripted for the same path are used up in order, so the first two polls read pending
  // and the third reads approved.
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("pending"));
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("pending"));
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("approved"));
  QSignalSpy finished(&vm, &WebPairingViewModel::finished);
  QList<PairingStage> stages;
  // Connected before start() so that Waiting is recorded. changed may fire several times within a
  // stage, so a stage equal to the last one is skipped and the list holds transitions only.
  QObject::connect(&vm, &WebPairingViewModel::changed, [&] {
    if (stages.isEmpty() || stages.last() != vm.stage()) stages.append(vm.stage());
  });

  vm.start();
  EXPECT_EQ(vm.stage(), PairingStage::Waiting);
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == PairingStage::Showing; }));
  EXPECT_EQ(vm.link(), "https://relay.olvik.app/pair?id=pairing-1&c=code-pairing-1");
  EXPECT_TRUE(vm.polling());
  ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));

  EXPECT_EQ(stages, (QList<PairingStage>{PairingStage::Waiting, PairingStage::Showing, PairingStage::Finishing}));
  // Two pending answers and one approval; no further request follows once the approval is in.
  EXPECT_EQ(statusCalls(), 3);
  EXPECT_EQ(pairing.sources.takeOvers, 1);
  EXPECT_FALSE(vm.polling());
}

TEST_F(WebPairingViewModelTest, anExpiredCodeStopsPollingAndANewCodeStartsAgain) {
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("expired"));
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == PairingStage::Expired; }));
  EXPECT_FALSE(vm.polling());
  // Remembered so the check after the restart can show that the expired pairing is not asked about
  // again.
  const int asked = statusCalls();

  vm.start(); // "Новый код"
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == PairingStage::Showing; }));
  EXPECT_EQ(vm.link(), "https://relay.olvik.app/pair?id=pairing-2&c=code-pairing-2");
  EXPECT_EQ(statusCalls(), asked);
  ASSERT_TRUE(test::waitUntil([&] { return statusCalls("pairing-2") > 0; }));
}

TEST_F(WebPairingViewModelTest, aStatusNamingNoStateCountsAsExpired) {
  // A word the client does not know ends the pairing as expired instead of leaving it polling.
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("withdrawn"));
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == PairingStage::Expired; }));
}

TEST_F(WebPairingViewModelTest, anApprovalWithoutMailboxesShowsTheCodeAgainWithTheErrorAndStopsPolling) {
  // The phone approves but the takeover adds no mailbox. That counts as an error: finished stays
  // silent and the stage returns to Showing.
  pairing.sources.takeOverAdds = 0;
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("approved"));
  QSignalSpy finished(&vm, &WebPairingViewModel::finished);
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return !vm.error().isEmpty(); }));
  EXPECT_EQ(vm.error(), "С телефона не пришло ни одного ящика — отметьте их при подтверждении или подключите здесь.");
  EXPECT_EQ(vm.stage(), PairingStage::Showing);
  EXPECT_FALSE(vm.polling());
  EXPECT_EQ(finished.count(), 0);
}

TEST_F(WebPairingViewModelTest, failedStatusRequestsAreIgnoredAndThePollGoesOn) {
  // The first poll meets a 500 whose body is not even JSON. It must neither set error nor stop the
  // timer, or the approval scripted next would never be read.
  pairing.relay.script("GET", "/v1/pairings/pairing-1", FakeAnswer::json(500, "oops"));
  pairing.relay.script("GET", "/v1/pairings/pairing-1", statusAnswer("approved"));
  QSignalSpy finished(&vm, &WebPairingViewModel::finished);
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
  EXPECT_TRUE(vm.error().isEmpty());
}

TEST_F(WebPairingViewModelTest, aFailedStartKeepsTheProgressWithTheErrorBelow) {
  pairing.relay.script("POST", "/v1/pairings", FakeAnswer::json(503, R"({"error":"unavailable"})"));
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return !vm.error().isEmpty(); }));
  // The start failed, so there is no pairing to show or ask about: the stage stays at Waiting and
  // polling does not begin.
  EXPECT_EQ(vm.stage(), PairingStage::Waiting);
  EXPECT_EQ(vm.error(), "Сервер Olvik не ответил. Попробуйте ещё раз чуть позже.");
  EXPECT_FALSE(vm.polling());
}

// A pairing service whose status answers wait until the test opens the gate;
// each opening lets through the answers waiting at that moment.
class GatedPairing final : public PairingService {
public:
  void open() { ++openings; }

  // A counter rather than a flag, so that one opening cannot let later calls through.
  int openings = 0;
  int waiting = 0;
  int asked = 0;
  QUrl site() const override { return QUrl(QStringLiteral("https://relay.olvik.app")); }
  QCoro::Task<RelayPairing> start() override {
    co_return RelayPairing{QStringLiteral("p"), QStringLiteral("c"), QDateTime::currentDateTimeUtc()};
  }
  // Remembers the number of openings on entry and waits until it changes. A call that enters at 1
  // passes when open() makes it 2; a call that enters after that waits for 3.
  QCoro::Task<RelayPairingStatus> status(QString) override {
    // Counted before the first suspension. QCoro tasks start running when called, so the number is
    // already right when check() returns.
    ++asked;
    ++waiting;
    // Polled rather than awaited on a signal: the timer's private signal
    // trips the undefined-behaviour checker inside the coroutine library.
    for (const int before = openings; openings == before;) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    --waiting;
    co_return RelayPairingStatus::pending;
  }
  QCoro::Task<RelayBrowser> preview(RelayPairingLink) override { co_return RelayBrowser{}; }
  QCoro::Task<int> approve(RelayPairingLink, QList<EmailAccount>) override { co_return 0; }
  QCoro::Task<QList<RelayBrowser>> browsers() override { co_return {}; }
  QCoro::Task<> signOut(QString) override { co_return; }
};

TEST(WebPairingOverlapTest, ticksWhileAStatusRequestRunsDoNothing) {
  GatedPairing service;
  test::FakePairingSources sources;
  WebPairingViewModel vm(service, sources);
  vm.setPollInterval(1h); // the test ticks by hand
  vm.start();
  ASSERT_TRUE(test::waitUntil([&] { return vm.stage() == PairingStage::Showing; }));

  // The first check() sends a request that stays at the gate; the other two find it still running
  // and send nothing.
  vm.check();
  vm.check();
  vm.check();
  EXPECT_EQ(service.asked, 1);
  service.open();
  // The opened answer takes a moment to arrive and checks made until then do nothing. The first
  // one after it sends the second request, which waits at the gate again.
  ASSERT_TRUE(test::waitUntil([&] {
    vm.check();
    return service.asked == 2;
  }));
  // Lets the second request finish before the test ends, since its coroutine still reads the
  // service, which lives on this stack.
  service.open();
  ASSERT_TRUE(test::waitUntil([&] { return service.waiting == 0; }));
}

TEST(WebPairingOverlapTest, aScreenClosedDuringARequestIsLeftAlone) {
  GatedPairing service;
  test::FakePairingSources sources;
  auto vm = std::make_unique<WebPairingViewModel>(service, sources);
  vm->start();
  ASSERT_TRUE(test::waitUntil([&] { return vm->stage() == PairingStage::Showing; }));
  vm->check();
  // Destroys the view model while its request waits at the gate. service and sources are declared
  // earlier and outlive it.
  vm.reset();
  service.open(); // the answer reaches no screen
  // Reaching zero shows that the held call ran on to its answer after the view model was
  // destroyed.
  ASSERT_TRUE(test::waitUntil([&] { return service.waiting == 0; }));
  EXPECT_EQ(service.asked, 1);
}

} // namespace
} // namespace olvik
