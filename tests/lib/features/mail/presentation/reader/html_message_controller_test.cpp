/*
 * Tests how the HTML reader's controller publishes documents and how it sizes the page that shows
 * them. Setters lead to a new URL, whose image setting is then looked up in the one
 * MessageWebProfile instance that the tests share. Measurements and viewport positions are fed in
 * by hand, with signal spies in place of a page, and the resulting height, window and scroll
 * script are compared. Tests that publish directly to the profile also withdraw their documents.
 */
#include "features/mail/presentation/reader/html_message_controller.h"

#include "features/mail/presentation/reader/message_web_profile.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace olvik {
namespace {

TEST(HtmlMessageController, publishesANewDocumentForEachChangeAndWithdrawsTheOld) {
  HtmlMessageController controller;
  QSignalSpy urls(&controller, &HtmlMessageController::urlChanged);
  controller.setHtml(QStringLiteral("<p>one</p>"));
  controller.setRemoteImages(false);
  ASSERT_TRUE(urls.wait(5000));
  const QUrl first = controller.url();
  EXPECT_EQ(first.scheme(), QStringLiteral("olvik-mail"));
  EXPECT_EQ(MessageWebProfile::instance().remoteImagesOf(first), std::optional(false));

  controller.setRemoteImages(true);
  ASSERT_TRUE(urls.wait(5000));
  EXPECT_NE(controller.url(), first);
  // An empty optional means the address is no longer known, which differs from a known document
  // with remote images off.
  EXPECT_EQ(MessageWebProfile::instance().remoteImagesOf(first), std::nullopt);
  EXPECT_EQ(MessageWebProfile::instance().remoteImagesOf(controller.url()), std::optional(true));

  controller.setDark(true); // a theme change loads the document again
  ASSERT_TRUE(urls.wait(5000));
  // Four setter calls, three signals: the first two calls, made without a wait between them, count
  // as one change.
  EXPECT_EQ(urls.count(), 3);
}

TEST(HtmlMessageController, theDocumentGoesWithTheController) {
  QUrl url;
  {
    HtmlMessageController controller;
    QSignalSpy urls(&controller, &HtmlMessageController::urlChanged);
    controller.setHtml(QStringLiteral("<p>x</p>"));
    ASSERT_TRUE(urls.wait(5000));
    url = controller.url();
    ASSERT_TRUE(MessageWebProfile::instance().remoteImagesOf(url).has_value());
  }
  // The address was copied out of the scope, so it can still be looked up after the controller is
  // destroyed.
  EXPECT_FALSE(MessageWebProfile::instance().remoteImagesOf(url).has_value());
}

// A document's inline pictures are served to it alone, by their own addresses.
TEST(HtmlMessageController, aDocumentsPartsAreNamedOnlyByItsOwnPartAddresses) {
  MessageWebProfile &web = MessageWebProfile::instance();
  const QUrl first = MessageWebProfile::newDocumentUrl();
  const QUrl second = MessageWebProfile::newDocumentUrl();
  // Parts are numbered from zero, so with two of them index 1 is the last valid one, and 2 and -1
  // must find nothing.
  const QList<InlinePart> parts{{"a@x", "image/png", "A"}, {"b@x", "image/gif", "B"}};
  web.publish(first, "<p>1</p>", false, parts);
  web.publish(second, "<p>2</p>", false, {});
  ASSERT_NE(web.partOf(first, MessageWebProfile::partUrl(first, 1)), nullptr);
  EXPECT_EQ(*web.partOf(first, MessageWebProfile::partUrl(first, 1)), parts[1]);
  EXPECT_EQ(web.partOf(second, MessageWebProfile::partUrl(first, 0)), nullptr) << "another document's part";
  EXPECT_EQ(web.partOf(first, MessageWebProfile::partUrl(first, 2)), nullptr);
  EXPECT_EQ(web.partOf(first, MessageWebProfile::partUrl(first, -1)), nullptr);
  // Near misses of a part address: a leading zero, a trailing slash and a sign must not be read as
  // a number.
  for (const QString &path :
       {QStringLiteral("/01"), QStringLiteral("/0/"), QStringLiteral("/+1"), QStringLiteral("")}) {
    QUrl odd = first;
    odd.setPath(first.path() + path);
    EXPECT_EQ(web.partOf(first, odd), nullptr) << path.toStdString();
  }
  web.withdraw(first);
  EXPECT_EQ(web.partOf(first, MessageWebProfile::partUrl(first, 0)), nullptr);
  web.withdraw(second);
}

TEST(HtmlMessageController, measuresAtOnceAndAgainAfterTheLoadWhileShown) {
  HtmlMessageController controller;
  QSignalSpy measures(&controller, &HtmlMessageController::measureRequested);
  controller.pageLoaded();
  // The first request comes within pageLoaded() itself, before any event is handled.
  EXPECT_EQ(measures.count(), 1);
  // The 300 ms one; on a loaded machine the 1 s one may come in the same wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return measures.count() >= 2; }, 2000));

  controller.setProperty("shown", false);
  measures.clear();
  controller.pageLoaded();
  // No events run between clear() and this check, so a late request from the first load cannot be
  // counted.
  EXPECT_EQ(measures.count(), 0);
}

TEST(HtmlMessageController, keepsTheHeightUntilAGoodMeasurement) {
  HtmlMessageController controller;
  QSignalSpy heights(&controller, &HtmlMessageController::heightChanged);
  EXPECT_EQ(controller.height(), 120);
  // An empty value and text that is no number both leave the starting height of 120.
  controller.takeMeasurement(QVariant());
  controller.takeMeasurement(QVariant(QStringLiteral("oops")));
  EXPECT_EQ(controller.height(), 120);
  controller.takeMeasurement(QVariant(640.0));
  EXPECT_EQ(controller.height(), 640);
  controller.takeMeasurement(QVariant(641.0));
  // Going from 640 to 641 sends no second signal, so a difference of one pixel does not resize the
  // page.
  EXPECT_EQ(heights.count(), 1);
}

// The window follows both the viewport and new measurements of the document.
TEST(HtmlMessageController, sizesThePageToTheViewportAndReleasesItOutOfSight) {
  HtmlMessageController controller;
  QSignalSpy pages(&controller, &HtmlMessageController::pageChanged);
  EXPECT_EQ(controller.pageHeight(), 120) << "the whole document before any viewport";
  controller.takeMeasurement(QVariant(20000.0));
  EXPECT_EQ(controller.pageHeight(), 20000);
  controller.setViewport(-100, 600);
  EXPECT_EQ(controller.pageTop(), 0);
  // The window is three screens high, 3 × 600. Its top would be one screen above the viewport,
  // -100 - 600 = -700, and is held at 0 without shortening the window.
  EXPECT_EQ(controller.pageHeight(), 1800);
  EXPECT_TRUE(controller.pageKept());
  EXPECT_EQ(controller.scrollingScript(), QStringLiteral("window.scrollTo(0, 0); null"));

  controller.setViewport(5000, 600);
  // One screen above the viewport: 5000 - 600.
  EXPECT_EQ(controller.pageTop(), 4400);
  EXPECT_EQ(controller.scrollingScript(), QStringLiteral("window.scrollTo(0, 4400); null"));
  controller.takeMeasurement(QVariant(4000.0));
  // The document now ends at 4000, so the top moves up to 4000 - 1800 = 2200. The viewport at 5000
  // starts 1000 below that end, more than its own 600.
  EXPECT_EQ(controller.pageTop(), 2200) << "held inside the shorter document";
  EXPECT_FALSE(controller.pageKept()) << "more than a screen below the mail's end";

  pages.clear();
  controller.setViewport(std::nan(""), 600);
  // A position that is not a number must not reach the window's arithmetic, so no change is
  // announced.
  EXPECT_EQ(pages.count(), 0);
}

} // namespace
} // namespace olvik
