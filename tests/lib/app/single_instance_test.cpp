/*
 * Plays two launches of the app within one process, joined by a local socket in a temporary
 * folder. The running side must call listen() first; the second side then sends a URL with
 * forward(), or no URL with activate(), and gets back accepted, rejected or noInstance. Accepted
 * URLs come out of the running side as callbackReceived, and requests to show its window as
 * activationRequested. Further tests cover dead sockets, file permissions, the choice of launch
 * arguments and the socket path of a profile.
 */
#include "app/single_instance.h"

#include "features/accounts/data/system_browser_auth_session.h"
#include "support/coro_test.h"
#include "support/drain.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace olvik {
namespace {

using test::await;
using Forwarded = SingleInstance::Forwarded;

// Two instances of one user in one test: the running one listens, the one the
// desktop started for a URL forwards it.
class SingleInstanceTest : public ::testing::Test {
protected:
  QString socketPath() const { return m_dir.filePath(QStringLiteral("olvik-instance")); }

  // Each test gets a new fixture and so a new folder, which is removed with it. Sockets of
  // different tests cannot meet.
  QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, aCallbackGivenToASecondInstanceEndsTheRunningSignIn) {
  SingleInstance running(socketPath());
  ASSERT_TRUE(running.listen());
  // Reports success without opening a browser, so the sign-in can end only through the callback
  // delivered below or its timeout.
  SystemBrowserAuthSession session([](const QUrl &) { return true; });
  QObject::connect(&running, &SingleInstance::callbackReceived, &session,
                   [&session](const QUrl &url) { session.deliverCallback(url); });

  WebAuthRequest request;
  request.page = [](const QUrl &) { return QUrl(QStringLiteral("https://relay.example/authorize")); };
  request.callbackScheme = QStringLiteral("ru.nurel.olvik.auth");
  request.timeout = std::chrono::seconds(20);
  // Started but not awaited yet: it has to be waiting before the callback arrives, which the count
  // of 1 confirms.
  auto signIn = session.authenticate(request);
  ASSERT_EQ(session.waitingCount(), 1);

  const QString callback = QStringLiteral("ru.nurel.olvik.auth://callback?status=ok&state=4f2a");
  SingleInstance second(socketPath());
  EXPECT_EQ(await(second.forward(callback)), Forwarded::accepted);
  // The task can only be moved, not copied. Its result is the forwarded text, unchanged.
  EXPECT_EQ(await(std::move(signIn)), callback);
}

TEST_F(SingleInstanceTest, malformedOrForeignUrlsAreRejectedAndNeverPassedOn) {
  SingleInstance running(socketPath());
  ASSERT_TRUE(running.listen());
  QSignalSpy received(&running, &SingleInstance::callbackReceived);
  SingleInstance second(socketPath());

  // The entry with a line break holds two URLs that would each pass alone; together they must be
  // refused, since the channel takes one line per request. The padded entry is over the limit by
  // the length of its prefix, and the empty one has no URL at all.
  const QString rejected[] = {
      QStringLiteral("ru.nurel.olvik.auth://callback?status=%zz"),        // broken escape
      QStringLiteral("ru.nurel.olvik.auth://callback?message=два слова"), // raw text, spaces
      QStringLiteral("https://evil.example/ru.nurel.olvik.auth"),         // another scheme
      QStringLiteral("ru.nurel.olvik.auth://callback?status=ok\nru.nurel.olvik.auth://x"),
      QStringLiteral("ru.nurel.olvik.auth://callback?pad=") + QString(SingleInstance::kMaxUrlBytes, u'a'),
      QString(),
  };
  for (const QString &url : rejected) {
    SCOPED_TRACE(url.left(80).toStdString());
    EXPECT_EQ(await(second.forward(url)), Forwarded::rejected);
  }
  // A signal sent late would slip past the count, so pending events run first.
  test::drainEvents();
  EXPECT_EQ(received.count(), 0);

  // The channel still works after the rejections.
  EXPECT_EQ(await(second.forward(QStringLiteral("RU.NUREL.OLVIK.AUTH:/cb?status=ok"))), Forwarded::accepted);
  // The signal may have come while the answer was awaited. wait() sees only later emissions, so
  // the count is looked at first. The URL sent had an upper-case scheme and a single slash, and
  // both are allowed.
  ASSERT_TRUE(received.count() == 1 || received.wait(2000));
  EXPECT_EQ(received.at(0).at(0).toUrl().query(), QStringLiteral("status=ok"));
}

TEST_F(SingleInstanceTest, aPeerThatNeverEndsItsLineIsCutOffAtTheLimit) {
  SingleInstance running(socketPath());
  ASSERT_TRUE(running.listen());
  QSignalSpy received(&running, &SingleInstance::callbackReceived);
  // A bare socket is used because forward() would end the line properly.
  QLocalSocket peer;
  peer.connectToServer(socketPath());
  ASSERT_TRUE(peer.waitForConnected(2000));
  // No line break is sent, so the running side never sees a complete request and has to decide by
  // length alone.
  peer.write("ru.nurel.olvik.auth://callback?" + QByteArray(SingleInstance::kMaxUrlBytes + 10, 'a'));
  // Ends on an answer or on a lost connection, whichever is first; the text read next tells
  // whether an answer came.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return peer.bytesAvailable() > 0 || peer.state() != QLocalSocket::ConnectedState; }, 5000));
  EXPECT_EQ(peer.readAll(), "rejected\n");
  EXPECT_EQ(received.count(), 0);
}

TEST_F(SingleInstanceTest, withoutARunningInstanceNothingIsForwardedAndAStaleSocketIsReplaced) {
  SingleInstance second(socketPath());
  EXPECT_EQ(await(second.forward(QStringLiteral("ru.nurel.olvik.auth:/cb?status=ok"))), Forwarded::noInstance);

  {
    SingleInstance first(socketPath());
    ASSERT_TRUE(first.listen());
    SingleInstance rival(socketPath());
    // The rival has to find out whether somebody answers before it replaces the socket file.
    // Taking it over regardless would cut off the first instance.
    EXPECT_FALSE(rival.listen()) << "an instance that answers keeps its socket";
  }
  // A socket file left behind by an instance that ended without closing it.
  QFile stale(socketPath());
  // A file that is still there is used as it is; otherwise an empty plain file is created. Either
  // way the path is taken when the next instance starts to listen.
  ASSERT_TRUE(stale.exists() || stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance next(socketPath());
  EXPECT_TRUE(next.listen());
}

// A start with no instance running asks first; the answer must come as soon
// as the socket is found missing or dead, not after the hand-over's timeout.
TEST_F(SingleInstanceTest, withNothingListeningTheAnswerComesWithoutWaiting) {
  // Each case leaves the socket path in another state in which nobody answers.
  const struct {
    const char *name;
    std::function<void()> leave;
  } cases[] = {
      {"no socket", [] {}},
      {"a plain file in its place",
       [this] {
         QFile file(socketPath());
         // A failed ASSERT returns from this lambda only; the test itself goes on with the next
         // step.
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       }},
      {"the socket of an instance that ended",
       [this] {
         // Bound, then closed without removing its file, as a crash leaves it.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray path = QFile::encodeName(socketPath());
         // sun_path has a fixed size. The strict comparison leaves room for the closing zero,
         // which the zeroed structure already holds.
         ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
         std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
         // bind() creates the socket file, but listen() is never called, so a connection to it is
         // refused. Closing the descriptor does not remove the file.
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
         ::close(fd);
       }},
  };
  for (const auto &each : cases) {
    SCOPED_TRACE(each.name);
    // Clears what the case before left, since bind() fails when the path exists.
    QFile::remove(socketPath());
    each.leave();
    SingleInstance starting(socketPath());
    QCoro::Task<Forwarded> asking = starting.activate();
    // The task begins to run when it is called. Being ready here means that it finished without
    // once going back to the event loop, so no timer or socket event was needed.
    ASSERT_TRUE(asking.isReady()) << "the answer waited on the event loop";
    EXPECT_EQ(await(std::move(asking)), Forwarded::noInstance);
  }
}

TEST_F(SingleInstanceTest, theSocketIsClosedToOtherUsers) {
  SingleInstance running(socketPath());
  ASSERT_TRUE(running.listen());
  const QFileInfo info(socketPath());
  // The mask joins the read and write bits of group and others, so a single one of them fails the
  // check.
  EXPECT_FALSE(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
  const QString defaultPath = SingleInstance::defaultSocketPath();
  // The path can be empty, and then there is no folder to check.
  if (!defaultPath.isEmpty()) {
    const QFileInfo dir(QFileInfo(defaultPath).absolutePath());
    EXPECT_FALSE(dir.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
  }
}

// The order of the arguments is kept, while options, file paths and URLs of other schemes are
// dropped. MAILTO comes out in lower case, and the raw Cyrillic text and space come out
// percent-encoded, the space as %20.
TEST(SingleInstanceArguments, onlyUrlsOfTheRegisteredSchemesAreHandedOverPercentEncoded) {
  EXPECT_EQ(
      SingleInstance::callbackArguments(
          {QStringLiteral("--verbose"), QStringLiteral("mailto:a@b.ru"),
           QStringLiteral("ru.nurel.olvik.auth://callback?status=ok"), QStringLiteral("/home/user/report.pdf"),
           QStringLiteral("file:///home/user/report.pdf"), QStringLiteral("https://example.ru/"),
           QStringLiteral("MAILTO:a@b.ru?subject=Привет мир")}),
      (QStringList{QStringLiteral("mailto:a@b.ru"), QStringLiteral("ru.nurel.olvik.auth://callback?status=ok"),
                   QStringLiteral("mailto:a@b.ru?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%20%D0%BC%D0%B8%D1%80")}));
}

// One instance per profile: a launch with another data folder (a test's
// private home, say) never hands its links to the user's own instance.
TEST_F(SingleInstanceTest, eachProfileHasItsOwnSocket) {
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The loop below needs the difference to restore either state.
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  // The XDG specification wants the runtime folder open to its owner alone.
  QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
  auto socketFor = [this](const char *profile) {
    qputenv("XDG_DATA_HOME", m_dir.filePath(QString::fromLatin1(profile)).toUtf8());
    return SingleInstance::defaultSocketPath();
  };
  const QString first = socketFor("first");
  const QString again = socketFor("first");
  const QString second = socketFor("second");
  // Restored before the first assertion, because a failed ASSERT leaves the test at once and later
  // tests would run with the changed environment.
  for (const auto &[name, saved] :
       {std::pair{"XDG_RUNTIME_DIR", savedRuntime}, std::pair{"XDG_DATA_HOME", savedData}}) {
    if (saved.isNull())
      qunsetenv(name);
    else
      qputenv(name, saved);
  }

  ASSERT_FALSE(first.isEmpty());
  EXPECT_TRUE(first.startsWith(m_dir.path()));
  // The path must be stable as well as distinct: a second launch finds the first only if both work
  // out the same one.
  EXPECT_EQ(first, again);
  EXPECT_NE(first, second);
}

TEST_F(SingleInstanceTest, aMailtoLinkOrABareLaunchRaisesTheRunningWindowButNoFileIsTaken) {
  SingleInstance running(socketPath());
  ASSERT_TRUE(running.listen());
  QSignalSpy received(&running, &SingleInstance::callbackReceived);
  QSignalSpy raised(&running, &SingleInstance::activationRequested);
  SingleInstance second(socketPath());

  // No URL goes with this request, so the window is raised and no callback is reported.
  EXPECT_EQ(await(second.activate()), Forwarded::accepted);
  ASSERT_TRUE(raised.count() == 1 || raised.wait(2000));
  EXPECT_EQ(received.count(), 0);

  // The link passes through callbackArguments first, as a real launch argument would; its raw
  // Cyrillic text becomes percent-encoded there.
  const QString link = SingleInstance::callbackArguments({QStringLiteral("mailto:a@b.ru?subject=Привет")}).value(0);
  EXPECT_EQ(await(second.forward(link)), Forwarded::accepted);
  ASSERT_TRUE(received.count() == 1 || received.wait(2000));
  EXPECT_EQ(received.at(0).at(0).toUrl(), QUrl(QStringLiteral("mailto:a@b.ru?subject=Привет")));
  // One raise from the bare launch and one from the link make 2.
  ASSERT_TRUE(raised.count() == 2 || raised.wait(2000));

  // A local path and a file URL are refused for what they are, the mailto link for its length,
  // although its scheme is allowed.
  const QStringList refusedTexts{
      QStringLiteral("/etc/passwd"), QStringLiteral("file:///etc/passwd"),
      QString(QStringLiteral("mailto:a@b.ru?") + QString(SingleInstance::kMaxUrlBytes, u'a'))};
  for (const QString &refused : refusedTexts) {
    SCOPED_TRACE(refused.left(60).toStdString());
    EXPECT_EQ(await(second.forward(refused)), Forwarded::rejected);
  }
  test::drainEvents();
  // Both counts are unchanged from before the loop: a refused text neither reaches the app nor
  // raises its window.
  EXPECT_EQ(received.count(), 1);
  EXPECT_EQ(raised.count(), 2);
}

} // namespace
} // namespace olvik
