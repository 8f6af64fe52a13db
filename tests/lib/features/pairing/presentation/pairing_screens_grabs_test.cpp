/*
 * Loads each pairing screen through a QML harness and grabs it at chosen stages. The constructor
 * fills the fakes and registers them in the container, show() loads the QML, and only then can a
 * test find the view model below the root object. The test drives that view model to a state,
 * waits for it, and calls keep() to check and store the picture.
 */
#include "app/app_container.h"
#include "features/pairing/presentation/browsers_view_model.h"
#include "features/pairing/presentation/pairing_scan_view_model.h"
#include "features/pairing/presentation/web_pairing_view_model.h"
#include "support/fake_pairing.h"
#include "support/review_grabs.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// One combination to draw: theme goes to the container's theme mode, width and height to the
// window.
struct Look {
  const char *theme;
  int width;
  int height;
};

// The pairing screens in a real window with fake services, in both themes,
// wide and narrow: each must load without a QML warning and draw more than a
// blank page. With OLVIK_REVIEW_DIR set the grabs are kept for a person to
// look at.
class PairingScreenGrabs : public ::testing::TestWithParam<Look> {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  // The three browsers cover different amounts of detail: b1 was just seen, b2 has dates 40 days
  // and 1 day back, and b3 has nothing but its id, so the list must cope with every optional field
  // being empty.
  PairingScreenGrabs() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pairing.asking = RelayBrowser{QStringLiteral("b1"), QStringLiteral("Firefox"), QStringLiteral("Linux"), now, now};
    pairing.list = {pairing.asking,
                    RelayBrowser{QStringLiteral("b2"), QStringLiteral("Safari"), QStringLiteral("iOS"),
                                 now.addDays(-40), now.addDays(-1)},
                    RelayBrowser{QStringLiteral("b3"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    EmailAccount yandex = test::exampleAccount(QStringLiteral("a1"), QStringLiteral("anna.petrova@yandex.ru"));
    yandex.provider = MailProvider::yandex;
    yandex.auth = AuthMethod::oauthRelay;
    EmailAccount gmail = test::exampleAccount(QStringLiteral("a2"), QStringLiteral("anna.petrova.work@gmail.com"));
    gmail.provider = MailProvider::gmail;
    sources.list = {yandex, gmail};
    camera.present = false; // the offscreen platform has none
    // Registered before show() attaches the container to the QML engine, so the screens are built
    // on the fakes.
    container.registry().provide<PairingService>(pairing);
    container.registry().provide<PairingAccounts>(sources);
    container.registry().provide<CameraPresence>(camera);
  }

  void show(const char *screen) {
    // With no animation time, a grab cannot catch a transition halfway.
    container.theme().setAnimationDuration(0);
    container.theme().setMode(QString::fromLatin1(GetParam().theme));
    // Connected before setSource so that warnings raised while the QML loads are collected as
    // well.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // Makes the root item take the window's size, so the width and height of the Look really reach
    // the layout.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Has to come before setSource, because initial properties are applied when the root object is
    // created.
    view.setInitialProperties({{QStringLiteral("screen"), QString::fromLatin1(screen)}});
    view.resize(GetParam().width, GetParam().height);
    view.setSource(QUrl::fromLocalFile(
        QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/features/pairing/presentation/PairingHarness.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  void keep(const char *what) {
    QTest::qWait(100); // the last layout pass and frame
    const QImage image = view.grabWindow();
    EXPECT_GT(test::colourCount(image), 12);
    // Warnings add up over the whole test, so a later grab also catches those raised since the one
    // before.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    // The name joins stage, theme and width, for example pairing-phone-code-dark-400, so the grabs
    // of different looks do not overwrite each other.
    test::keepReviewGrab(image, QStringLiteral("pairing-%1-%2-%3")
                                    .arg(QString::fromLatin1(what), QString::fromLatin1(GetParam().theme))
                                    .arg(GetParam().width));
  }

  // The fakes come before container and view, so they still exist while the QML that uses them is
  // torn down.
  test::StaticPairing pairing;
  test::FakePairingSources sources;
  test::FakeCamera camera;
  AppContainer container{{}, false};
  QQuickView view;
  QStringList warnings;
};

TEST_P(PairingScreenGrabs, phonePairingShowsTheCodeAndThenItsExpiry) {
  show("phone");
  auto *vm = view.rootObject()->findChild<WebPairingViewModel *>();
  ASSERT_NE(vm, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return vm->stage() == WebPairingViewModel::Stage::Showing; }));
  keep("phone-code");
  // The fake's answer is changed first and check() then asks at once, so the test need not wait
  // for the next poll.
  pairing.state = RelayPairingStatus::expired;
  vm->check();
  ASSERT_TRUE(test::waitUntil([&] { return vm->stage() == WebPairingViewModel::Stage::Expired; }));
  keep("phone-expired");
}

TEST_P(PairingScreenGrabs, scanningWithoutACameraAndTheConfirmSheet) {
  show("scan");
  auto *vm = view.rootObject()->findChild<PairingScanViewModel *>();
  ASSERT_NE(vm, nullptr);
  // A foreign link first, so that the grab without a camera also shows the wrong-code hint.
  vm->codesDetected({QStringLiteral("https://example.com/menu")});
  keep("scan-no-camera");
  // Codes go straight to the view model, so the sheet opens even though the fake camera is absent.
  vm->codesDetected({QStringLiteral("https://relay.olvik.app/pair?id=p1&c=abc")});
  ASSERT_TRUE(test::waitUntil([&] { return vm->preview() == PairingScanViewModel::Preview::Loaded; }));
  keep("scan-sheet");
}

TEST_P(PairingScreenGrabs, browsersListTheirDetails) {
  show("browsers");
  auto *vm = view.rootObject()->findChild<BrowsersViewModel *>();
  ASSERT_NE(vm, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return vm->stage() == BrowsersViewModel::Stage::Listed; }));
  keep("browsers");
}

INSTANTIATE_TEST_SUITE_P(Looks, PairingScreenGrabs,
                         ::testing::Values(Look{"light", 1000, 760}, Look{"dark", 1000, 760}, Look{"light", 400, 760},
                                           Look{"dark", 400, 760}),
                         [](const auto &info) {
                           // GoogleTest allows only letters, digits and underscores here, so theme
                           // and width are joined without a separator, as in light1000.
                           return std::string(info.param.theme) + std::to_string(info.param.width);
                         });

} // namespace
} // namespace olvik
