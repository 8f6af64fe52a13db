#include "support/review_grabs.h"

#include "app/app_container.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/mail_screen_stand_ins.h"
#include "support/settled_grab.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace olvik {
namespace {

// Renders the welcome screen and the gallery of shared views in both themes.
// Every view must load without a QML warning and draw more than a blank page.
// With OLVIK_REVIEW_DIR set (scripts/review-grabs) the pictures are saved there
// for a person to look at; they are not compared pixel by pixel.
class ReviewGrabs : public ::testing::TestWithParam<const char *> {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  QImage render(const QUrl &source, const QString &mode, QSize size, bool hasAccounts = false,
                const std::function<void(AppContainer &)> &prepare = {}) {
    test::MailScreenStandIns standIns;
    AppContainer container({}, hasAccounts);
    standIns.provideTo(container.registry());
    if (prepare) prepare(container);
    container.theme().setAnimationDuration(0);
    container.theme().setMode(mode);
    QQuickView view;
    QStringList warnings;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(source);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = test::settledGrab(view); // the pages slid in, images loaded
    EXPECT_EQ(view.status(), QQuickView::Ready);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    return image;
  }
};

TEST_P(ReviewGrabs, welcomeScreen) {
  const QString mode = QString::fromLatin1(GetParam());
  const QImage image = render(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")), mode, {1180, 780});
  EXPECT_GT(test::colourCount(image), 20);
  const QColor background = mode == u"dark" ? SelkoColorScheme::dark().surface : SelkoColorScheme::light().surface;
  EXPECT_EQ(QColor(image.pixel(5, 5)).rgb(), background.rgb());
  test::keepReviewGrab(image, QStringLiteral("welcome-") + mode);
}

// The outbox's pinned bars (a countdown with its two actions, a failure with
// "Повторить") above an ordinary snack bar, wide and narrow.
TEST_P(ReviewGrabs, outboxBars) {
  const QString mode = QString::fromLatin1(GetParam());
  const auto bars = [](AppContainer &container) {
    SnackBarHost &host = container.snackBars();
    host.pin(
        QStringLiteral("outbox-1"),
        QStringLiteral("Не отправлено. Яндекс не принял пароль. Проверьте пароль приложения в настройках Яндекс ID."),
        QStringLiteral("Повторить"), [] {});
    host.pin(
        QStringLiteral("outbox-2"), QStringLiteral("Отправим через 29 с"), QStringLiteral("Отменить"), [] {},
        QStringLiteral("Отправить"), [] {});
    host.show(QStringLiteral("Код 482913 скопирован"), {}, {}, 0);
  };
  for (const auto &[name, size] : {std::pair{"wide-", QSize(1180, 620)}, std::pair{"narrow-", QSize(420, 620)}}) {
    const QImage image = render(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")), mode, size, true, bars);
    EXPECT_GT(test::colourCount(image), 15);
    test::keepReviewGrab(image, QStringLiteral("outbox-bars-") + QString::fromLatin1(name) + mode);
  }
}

TEST_P(ReviewGrabs, galleryOfSharedViews) {
  const QString mode = QString::fromLatin1(GetParam());
  const QImage image = render(
      QUrl::fromLocalFile(QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/shared/widgets/Gallery.qml")), mode, {1180, 900});
  EXPECT_GT(test::colourCount(image), 40);
  test::keepReviewGrab(image, QStringLiteral("gallery-") + mode);
}

TEST_P(ReviewGrabs, galleryOfControls) {
  const QString mode = QString::fromLatin1(GetParam());
  const QImage image =
      render(QUrl::fromLocalFile(QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/shared/widgets/ControlsGallery.qml")),
             mode, {1180, 760});
  EXPECT_GT(test::colourCount(image), 40);
  test::keepReviewGrab(image, QStringLiteral("controls-") + mode);
}

// The home shell with an account: the side rail from 840 px on, the bottom
// bar and the floating compose button below.
TEST_P(ReviewGrabs, homeShellWideAndNarrow) {
  const QString mode = QString::fromLatin1(GetParam());
  const QImage wide = render(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")), mode, {1180, 780}, true);
  EXPECT_GT(test::colourCount(wide), 15);
  test::keepReviewGrab(wide, QStringLiteral("shell-wide-") + mode);
  const QImage narrow = render(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")), mode, {600, 780}, true);
  EXPECT_GT(test::colourCount(narrow), 15);
  test::keepReviewGrab(narrow, QStringLiteral("shell-narrow-") + mode);
}

INSTANTIATE_TEST_SUITE_P(Themes, ReviewGrabs, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik
