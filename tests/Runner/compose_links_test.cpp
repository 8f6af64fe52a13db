/*
 * Checks how mailto links are handed to the application over a method channel, how the window
 * answers resize calls, and that the application icon draws something. The channel tests play the
 * application's end of a messenger whose host end the tested object is attached to. For links, a
 * fixture records the calls that come in and can ask for "initial"; the tests drain the event loop
 * before they look at the record.
 */
#include "compose_links.h"

#include "host.h"
#include "main_window.h"
#include "support/coro_test.h"
#include "support/drain.h"

#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using olvik::MethodCall;
using olvik::MethodChannel;
using olvik::MethodMessenger;
using olvik::MethodResult;
using olvik::test::await;

TEST(ComposeLinks, takesMailtoLinksInAnyCaseAndLeavesEveryOtherUrl) {
  struct Row {
    const char *url;
    bool taken;
  };
  const Row rows[] = {
      {"mailto:a@b.ru", true},
      {"MAILTO:a@b.ru?subject=x", true},
      {"MailTo:", true},
      {"ru.nurel.olvik.auth://callback?status=ok", false},
      {"https://example.ru/mailto:a@b.ru", false},
      {"file:///home/user/mailto.txt", false},
      {"a@b.ru", false},
      {"", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.url);
    // A fresh object for each row, so pending() counts that row's link alone.
    ComposeLinks links;
    EXPECT_EQ(links.open(QUrl(QString::fromUtf8(row.url))), row.taken);
    EXPECT_EQ(links.pending().size(), row.taken ? 1 : 0);
  }
}

// The application's end as the runtime uses it: every "compose" call recorded.
class ComposeLinksChannel : public ::testing::Test {
protected:
  void SetUp() override {
    application.setMethodCallHandler([this](const MethodCall &call) {
      // Method and link go into one string, so comparing the list checks name, content and order
      // together. The method is not filtered, so an unexpected call would show up too.
      composed << call.method + u' ' + call.arguments.toMap().value(QStringLiteral("mailto")).toString();
      return MethodResult::success();
    });
  }
  QVariant askInitial() { return await(application.invoke(QStringLiteral("initial"))); }

  MethodMessenger messenger;
  // Initialized from messenger, so it has to be declared after it.
  MethodChannel application{messenger.application(), QString::fromLatin1(ComposeLinks::kChannel)};
  QStringList composed;
};

TEST_F(ComposeLinksChannel, linksWaitUntilAskedThenTheOldestAnswersAndTheOthersFollowInOrder) {
  ComposeLinks links;
  links.attach(messenger.host());
  links.open(QUrl(QStringLiteral("mailto:first@x.ru")));
  links.open(QUrl(QStringLiteral("MAILTO:second@x.ru")));
  links.open(QUrl(QStringLiteral("mailto:third@x.ru")));
  // Gives a link sent too early the chance to arrive; without this the empty list below would
  // prove nothing.
  olvik::test::drainEvents();
  EXPECT_TRUE(composed.isEmpty()) << "a link went out before the application asked";

  // Asking takes the oldest link as the answer and makes the hand-off ready; the other two then
  // arrive as "compose" calls, and the first is not sent again.
  EXPECT_EQ(askInitial(), QVariant(QVariantMap{{"mailto", "mailto:first@x.ru"}}));
  EXPECT_TRUE(links.ready());
  EXPECT_TRUE(links.pending().isEmpty());
  olvik::test::drainEvents();
  EXPECT_EQ(composed, (QStringList{"compose mailto:second@x.ru", "compose mailto:third@x.ru"}));

  // From now on each link goes at once; a later "initial" finds nothing.
  links.open(QUrl(QStringLiteral("mailto:fourth@x.ru?subject=%D0%9F")));
  olvik::test::drainEvents();
  // The percent-encoded subject must arrive exactly as it was given, not decoded.
  EXPECT_EQ(composed.last(), QStringLiteral("compose mailto:fourth@x.ru?subject=%D0%9F"));
  // An empty value means there is no link, which differs from the error an unanswered method
  // gives.
  EXPECT_EQ(askInitial(), QVariant());
}

TEST_F(ComposeLinksChannel, otherMethodsAreNotImplementedAndAGoneHostAnswersNothing) {
  {
    ComposeLinks links;
    links.attach(messenger.host());
    EXPECT_THROW(await(application.invoke(QStringLiteral("compose"))), olvik::ChannelNotImplemented);
    // A refused method does not count as asking, so links would still be held back.
    EXPECT_FALSE(links.ready());
  }
  // The handler did not keep the hand-off alive.
  EXPECT_THROW(askInitial(), olvik::ChannelNotImplemented);
}

TEST(MainWindowChannel, setContentSizeNeedsBothNumbersAndOutlivesTheWindow) {
  MethodMessenger messenger;
  MethodChannel channel(messenger.application(), QString::fromLatin1(MainWindow::kWindowChannel));
  auto window = std::make_unique<MainWindow>();
  window->attachChannel(messenger.host());
  EXPECT_EQ(window->size(), QSize(1180, 780));
  EXPECT_EQ(window->minimumSize(), QSize(400, 600));
  EXPECT_EQ(window->title(), QStringLiteral("Olvik"));

  struct Row {
    const char *method;
    QVariant arguments;
  };
  // In turn: height missing, height given as a string, no arguments at all, and a method name the
  // channel does not handle. Each must be refused and leave the size alone.
  const Row refused[] = {
      {"setContentSize", QVariantMap{{"width", 900}}},
      {"setContentSize", QVariantMap{{"width", 900}, {"height", "700"}}},
      {"setContentSize", QVariant()},
      {"setTitle", QVariantMap{{"width", 900}, {"height", 700}}},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.method);
    EXPECT_THROW(await(channel.invoke(QString::fromLatin1(row.method), row.arguments)), olvik::ChannelNotImplemented);
    EXPECT_EQ(window->size(), QSize(1180, 780));
  }

  // Width is a double and height an int here, so both number types have to be accepted.
  EXPECT_EQ(await(channel.invoke(QStringLiteral("setContentSize"), QVariantMap{{"width", 900.0}, {"height", 700}})),
            QVariant());
  EXPECT_EQ(window->size(), QSize(900, 700));

  // Once the window is gone the same call still succeeds with an empty value, unlike ComposeLinks
  // above, whose channel then reports the method as not implemented.
  window.reset();
  EXPECT_EQ(await(channel.invoke(QStringLiteral("setContentSize"), QVariantMap{{"width", 900}, {"height", 700}})),
            QVariant());
}

TEST(HostIcon, comesFromTheApplicationsResources) {
  const QIcon icon = olvik::applicationIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(64, 64).toImage();
  ASSERT_FALSE(image.isNull());
  // One pixel that is not fully transparent, of the two sampled, is enough to pass.
  EXPECT_GT(qAlpha(image.pixel(32, 32)) + qAlpha(image.pixel(20, 20)), 0) << "the icon drew nothing";
}

} // namespace
