/*
 * Drives MailStorage against a small HTTP server on the loopback interface and checks both sides:
 * which requests arrived, and which files appeared in the mail_images directory. A test builds
 * HTML that points at the server, awaits saveImages, then compares the server's records with the
 * files on disk. The server works on the test's own event loop, so it answers only while that loop
 * is being run. Its counters and lists grow through a whole test, which is why a later step
 * compares with an earlier count or expects the full list of paths.
 */
#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/data/remote_image_client.h"
#include "features/mail/domain/mail_user_agent.h"
#include "support/coro_test.h"
#include "support/temporary_mail_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace olvik {
namespace {

using test::await;
using namespace std::chrono_literals;

// Gives the hex digest under which saved looks for a file. It has to match the storage's own
// naming, so a change there makes the positive checks fail.
QString sha1(const QString &text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Makes a body that starts like a PNG but cannot be decoded: pngOf(100) is the 8 signature bytes
// and 92 filler bytes. The size counts the signature, so it should be at least 8.
QByteArray pngOf(qsizetype size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(QByteArray(size - bytes.size(), 'p'));
  return bytes;
}

// A loopback image host on the event loop: /ok.png, /gone (204), /huge.png
// (6 MiB), /page.html, /n/<i>.png, and /cookie.png (which sets a cookie);
// counts requests and keeps the paths, the header lines (in lower case) and
// the last User-Agent it saw.
class ImageHost {
public:
  ImageHost() {
    // No port is given, so the system picks a free one and url asks the server for it afterwards.
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the loop takes them until none is
      // left.
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
      }
    });
  }

  QString url(const char *path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
  }
  int requests() const { return m_requests; }
  QByteArray userAgent() const { return m_userAgent; }
  QList<QByteArray> paths() const { return m_paths; }
  // Stored lines are in lower case and matched from their start, so pass the name in lower case
  // with its colon, as in "cookie:". A match in any request so far counts.
  bool sawHeader(QByteArrayView name) const {
    return std::any_of(m_headers.begin(), m_headers.end(),
                       [name](const QByteArray &line) { return line.startsWith(name); });
  }

private:
  void answer(QTcpSocket *socket) {
    // A request may arrive in pieces, so bytes are gathered per socket and nothing is answered or
    // counted before the blank line that ends the headers.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    ++m_requests;
    const QList<QByteArray> lines = buffer.split('\n');
    // The path is the second word of the request line: "GET /ok.png HTTP/1.1" gives "/ok.png". A
    // line without a second word gives an empty path, which falls through to 404.
    const QByteArray path = lines.first().split(' ').value(1);
    m_paths.append(path);
    for (const QByteArray &line : lines.mid(1)) {
      // 11 is the length of "user-agent:". The value is cut from the original line, not the
      // lowered one, so its case survives for comparison, and trimming drops the "\r" left by the
      // split.
      if (line.toLower().startsWith("user-agent:")) m_userAgent = line.mid(11).trimmed();
      m_headers.append(line.toLower());
    }
    // The local buffer refers to this entry and is dead from here on; the path and lines are
    // copies. Removing the entry also keeps a later socket at the same memory address from
    // inheriting old bytes.
    m_buffers.remove(socket);
    QByteArray status = "200 OK";
    QByteArray type = "image/png";
    QByteArray body;
    QByteArray extra;
    if (path == "/cookie.png") {
      body = pngOf(100);
      extra = "Set-Cookie: reader=first-mail; Path=/; Max-Age=3600\r\n";
    } else if (path == "/ok.png") {
      body = pngOf(1000);
    } else if (path == "/gone") {
      status = "204 No Content";
    } else if (path == "/huge.png") {
      body = pngOf(6 * 1024 * 1024);
    } else if (path == "/page.html") {
      type = "text/html";
      body = "<!DOCTYPE html><html><body>Нет картинки</body></html>";
    } else if (path.startsWith("/n/")) {
      body = pngOf(100);
    } else {
      status = "404 Not Found";
    }
    // The length is taken from the body, so the empty 204 and 404 answers announce 0. Closing
    // after each answer means one request per connection.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body);
    // Pending bytes are still written before the socket closes, which matters for the 6 MiB body.
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  int m_requests = 0;
  QByteArray m_userAgent;
  QList<QByteArray> m_paths;
  QList<QByteArray> m_headers;
  QHash<QTcpSocket *, QByteArray> m_buffers;
};

class ImageSavingTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(database, [] {});
    MailStorage::Options options;
    // Both directories are the same temporary one, removed with the fixture, so no saved image
    // carries over to another test.
    options.cacheDirectory = [this]() -> QCoro::Task<QString> { co_return cacheDir.path(); };
    options.temporaryDirectory = [this]() -> QCoro::Task<QString> { co_return cacheDir.path(); };
    options.imageClient = std::make_shared<RemoteImageClient>(2500ms); // room for a loaded machine
    storage = std::make_unique<MailStorage>(*cache, preferences, options);
  }

  // Looks only at whether the file exists, not at its content.
  bool saved(const QString &url) const {
    return QFileInfo::exists(cacheDir.filePath(QStringLiteral("mail_images/") + sha1(url)));
  }

  // Addresses go into the attribute unescaped, so they must not contain a double quote.
  static QString tags(const QStringList &urls) {
    QString html;
    for (const QString &url : urls) html += QStringLiteral("<img src=\"%1\">").arg(url);
    return html;
  }

  ImageHost host;
  QTemporaryDir dir;
  QTemporaryDir cacheDir;
  // Built from a path inside dir, so it has to be declared after it.
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<MailStorage> storage;
};

TEST_F(ImageSavingTest, savesImagesOnlyAndOnlyOnce) {
  // Listens but never reads or answers, so a request to it can end only by the client's own
  // time-out.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString hanging = QStringLiteral("http://127.0.0.1:%1/never.png").arg(silent.serverPort());
  const QString html =
      tags({host.url("/ok.png"), host.url("/gone"), host.url("/huge.png"), host.url("/page.html"), hanging});

  QElapsedTimer elapsed;
  elapsed.start();
  await(storage->saveImages(html));
  // One time-out of 2.5 s plus the quick answers fits well within 10 s.
  EXPECT_LT(elapsed.elapsed(), 10'000); // the silent host was given up on
  // Written out as text, while the next test compares with the constant; together they pin the
  // constant's value.
  EXPECT_EQ(host.userAgent(), QByteArray("Mozilla/5.0 (compatible; Olvik)"));
  EXPECT_TRUE(saved(host.url("/ok.png")));
  EXPECT_FALSE(saved(host.url("/gone")));
  EXPECT_FALSE(saved(host.url("/huge.png")));
  EXPECT_FALSE(saved(host.url("/page.html")));
  EXPECT_FALSE(saved(hanging));

  const int before = host.requests();
  // The file from the first pass is already there, so the same address causes no second request.
  await(storage->saveImages(tags({host.url("/ok.png")})));
  EXPECT_EQ(host.requests(), before);

  const QString inlined = await(storage->withSavedImages(html));
  // The HTML names five images but only /ok.png was saved, so exactly one becomes a data address.
  EXPECT_EQ(inlined.count(QStringLiteral("data:image/png;base64,")), 1);
}

TEST_F(ImageSavingTest, fetchesOnlyTheImagesTheCleanedMailShowsWithNoCookieOrReferer) {
  // Everything but the two visible images is text, hidden or never loaded
  // as an image by the view.
  const QString hidden =
      QStringLiteral(
          "<!-- <img src=\"%1\"> --><textarea><img src=\"%2\"></textarea><template><img src=\"%3\"></template>"
          "<script>document.write('<img src=\"%4\">')</script><img alt=\"<img src=%5>\" src=\"%6\">"
          "<iframe srcdoc=\"<img src=%7>\"></iframe><iframe src=\"data:text/html,<img src=%8>\"></iframe>"
          "<a href=\"%9\">ссылка</a><noscript><img src=\"%10\"></noscript><svg><image href=\"%11\"/></svg>")
          .arg(host.url("/n/comment.png"), host.url("/n/textarea.png"), host.url("/n/template.png"),
               host.url("/n/script.png"), host.url("/n/alt.png"), host.url("/cookie.png"), host.url("/n/srcdoc.png"),
               host.url("/n/data.png"), host.url("/n/link.png"))
          .arg(host.url("/n/noscript.png"), host.url("/n/svg.png"));
  await(storage->saveImages(hidden));
  EXPECT_EQ(host.paths(), QList<QByteArray>{"/cookie.png"});

  // A second mail from the same host: the first one's cookie does not come back.
  await(storage->saveImages(tags({host.url("/n/second.png")})));
  EXPECT_EQ(host.paths(), (QList<QByteArray>{"/cookie.png", "/n/second.png"}));
  EXPECT_TRUE(saved(host.url("/n/second.png")));
  // The cookie was set for the path "/" with an hour to live, so a client that kept cookies would
  // have sent it with /n/second.png. The header lines of both requests are searched.
  EXPECT_FALSE(host.sawHeader("cookie:"));
  EXPECT_FALSE(host.sawHeader("referer:"));
  EXPECT_EQ(host.userAgent(), QByteArray(kMailUserAgent));
}

TEST_F(ImageSavingTest, savesAtMostEightyImagesOfAMessage) {
  QStringList urls;
  for (int i = 0; i < 85; ++i) urls << host.url(QStringLiteral("/n/%1.png").arg(i).toUtf8().constData());
  // 85 different images, then the same 85 again, make 170 tags. Exactly 80 requests show that the
  // limit holds and that repeats are not fetched twice; urls[79] and urls[80] show that the first
  // 80 in order are the ones kept.
  await(storage->saveImages(tags(urls) + tags(urls)));
  EXPECT_EQ(host.requests(), 80);
  EXPECT_TRUE(saved(urls[79]));
  EXPECT_FALSE(saved(urls[80]));
}

TEST_F(ImageSavingTest, savesNothingWhenOfflineStorageIsOff) {
  // The storage was built in SetUp, so this works only because the setting is consulted when
  // images are saved, not when the storage is created.
  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  await(storage->saveImages(tags({host.url("/ok.png")})));
  EXPECT_EQ(host.requests(), 0);
}

} // namespace
} // namespace olvik
