#include "app/app_container.h"
#include "fakes/fake_http_server.h"
#include "features/mail/presentation/reader/html_message_controller.h"
#include "features/mail/presentation/reader/plain_message_model.h"
#include "features/mail/presentation/reader/reader_pane_scope.h"
#include "support/quick_harness.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace olvik {
namespace {

// When a page view goes away, Qt WebEngine's own prebuilt code frees an object
// with a sized delete of the wrong size (AddressSanitizer's
// new-delete-type-mismatch). The check cannot be turned off for one library,
// so tests that show web pages run in the ordinary build only; under the
// sanitizers with that one check off they pass clean.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WEB_PAGES_UNDER_SANITIZERS() GTEST_SKIP() << "Qt WebEngine trips new-delete-type-mismatch"
#else
#define SKIP_WEB_PAGES_UNDER_SANITIZERS() static_cast<void>(0)
#endif

using test::FakeAnswer;
using test::ScriptedHttpServer;

// The mail views in a real window under the offscreen platform: the web view
// with its profile, interceptor and scheme, the plain view and the two panes.
// With OLVIK_REVIEW_DIR set the grabs are saved there for a person to look at.
class MessageViews : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  void show(const char *harness, QSize size, const QString &mode = QStringLiteral("light")) {
    test::showHarness(view, container,
                      QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/features/mail/presentation/reader/") +
                          QString::fromLatin1(harness),
                      size, mode, warnings);
  }

  QQuickItem *root() { return view.rootObject(); }
  QObject *message() { return root()->findChild<QObject *>(QStringLiteral("message")); }
  HtmlMessageController *controller() { return root()->findChild<HtmlMessageController *>(); }

  // Shows `html` and waits until the page has loaded and, unless told it keeps
  // the height it had, until a measurement has changed the height.
  void load(const QString &html, bool remoteImages, bool newHeight = true) {
    HtmlMessageController *c = controller();
    const int before = c->height();
    QSignalSpy loaded(c, &HtmlMessageController::measureRequested);
    root()->setProperty("remoteImages", remoteImages);
    root()->setProperty("html", html);
    ASSERT_TRUE(loaded.wait(15000)) << "the page never finished loading";
    // The measurement's result comes back on a later turn of the event loop.
    if (newHeight) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return c->height() != before; }, 5000)) << "never measured";
    }
  }

  AppContainer container{{}, false};
  QQuickView view;
  QStringList warnings;
};

// Every way a mail reaches the network, each path marked with the phase.
QString trackingMail(const ScriptedHttpServer &server, const QString &phase) {
  const QString base = server.url().toString();
  QString html = QStringLiteral(
      "<html><head><link rel=\"stylesheet\" href=\"BASE/linked.css?v=PHASE\">"
      "<link rel=\"prefetch\" href=\"BASE/prefetch?v=PHASE\"><link rel=\"dns-prefetch\" href=\"BASE\">"
      "<style>@import url(\"BASE/imported.css?v=PHASE\");"
      "@font-face { font-family: Tracker; src: url(\"BASE/font.woff?v=PHASE\"); }"
      "body { font-family: Tracker; background-image: url(\"BASE/background.png?v=PHASE\"); }</style></head>"
      "<body><p>Письмо</p><img src=\"BASE/pixel.png?v=PHASE\" width=\"10\" height=\"10\">"
      "<img srcset=\"BASE/srcset.png?v=PHASE 2x\"><iframe src=\"BASE/frame?v=PHASE\"></iframe>"
      "<video poster=\"BASE/poster.png?v=PHASE\"></video><audio src=\"BASE/audio.mp3?v=PHASE\"></audio>"
      "<object data=\"BASE/object?v=PHASE\"></object>"
      "<a href=\"BASE/link?v=PHASE\" ping=\"BASE/ping?v=PHASE\">ссылка</a><div style=\"height:300px\"></div>"
      "</body></html>");
  return html.replace(QStringLiteral("BASE"), base).replace(QStringLiteral("PHASE"), phase);
}

TEST_F(MessageViews, loadsNothingRemoteWithImagesOffAndOnlyImagesAndStylesWithImagesOn) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  ScriptedHttpServer server;
  const std::string png =
      QByteArray::fromBase64(
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")
          .toStdString();
  for (const char *path : {"/pixel.png", "/srcset.png", "/background.png", "/poster.png"}) {
    FakeAnswer image;
    image.body = png;
    image.contentType = "image/png";
    // The engine would keep the connection open, and the server waits for it on stopping.
    image.headers.emplace("Connection", "close");
    server.serve(path, image);
  }
  for (const char *path : {"/linked.css", "/imported.css"}) {
    FakeAnswer style;
    style.body = "p { color: rgb(1, 2, 3); }";
    style.contentType = "text/css";
    style.headers.emplace("Connection", "close");
    server.serve(path, style);
  }
  show("HtmlMessageHarness.qml", {600, 800});

  load(trackingMail(server, QStringLiteral("off")), false);
  // The same mail with images on, in the same view: once its requests arrive,
  // any request of the first showing would have arrived before them.
  load(trackingMail(server, QStringLiteral("on")), true, false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server.callCount("GET", "/pixel.png") > 0 && server.callCount("GET", "/imported.css") > 0; },
      10000));

  std::set<std::string> loaded;
  for (const test::FakeCall &call : server.calls()) {
    EXPECT_EQ(call.target.find("v=off"), std::string::npos) << call.target << " loaded with images off";
    EXPECT_FALSE(
        std::any_of(call.headers.begin(), call.headers.end(),
                    [](const auto &header) { return QByteArray::fromStdString(header.first).toLower() == "referer"; }))
        << call.target << " was sent a referrer";
    loaded.insert(call.path);
  }
  const std::set<std::string> allowed = {"/pixel.png",  "/srcset.png", "/background.png",
                                         "/poster.png", "/linked.css", "/imported.css"};
  for (const std::string &path : loaded) EXPECT_TRUE(allowed.contains(path)) << path << " loaded with images on";
  EXPECT_TRUE(loaded.contains("/imported.css"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// The rich texts the plain view has made, in the order made.
QList<QQuickItem *> madeTexts(QQuickItem *root) {
  QList<QQuickItem *> found;
  for (QQuickItem *item : root->childItems()) {
    if (item->inherits("QQuickTextEdit") && item->isVisible()) found << item;
    found << madeTexts(item);
  }
  return found;
}

bool shows(QQuickItem *root, const QString &words) {
  const QList<QQuickItem *> texts = madeTexts(root);
  return std::any_of(texts.begin(), texts.end(),
                     [&](QQuickItem *text) { return text->property("text").toString().contains(words); });
}

TEST_F(MessageViews, aLongPlainBodyMakesOnlyTheBlocksInSightAndScrollsToItsEnd) {
  show("ScrollingPlainHarness.qml", {600, 800});
  QString text;
  for (int i = 0; text.size() < 2'000'000; ++i)
    text += QStringLiteral("Строка %1 со ссылкой https://example.org/%1\n").arg(i);
  text += QStringLiteral("ПОСЛЕДНЯЯ СТРОКА");
  root()->setProperty("text", text);
  auto *model = root()->findChild<PlainMessageModel *>();
  ASSERT_TRUE(test::waitUntil([&] { return !model->building() && shows(root(), QStringLiteral("Строка 0 ")); }, 30'000))
      << "rows " << model->rowCount() << ", texts made " << madeTexts(root()).size();
  const qsizetype blocks = model->rowCount();
  EXPECT_GT(blocks, 200);
  EXPECT_LE(madeTexts(root()).size(), 12);
  // The view stands as tall as the whole text would be, once laid out.
  EXPECT_TRUE(test::waitUntil([&] { return message()->property("height").toReal() > 100 * 800; }));

  QObject *flick = root()->findChild<QObject *>(QStringLiteral("flick"));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - 800);
        return shows(root(), QStringLiteral("ПОСЛЕДНЯЯ СТРОКА"));
      },
      10'000));
  EXPECT_LE(madeTexts(root()).size(), 12);
  EXPECT_FALSE(shows(root(), QStringLiteral("Строка 0 ")));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(MessageViews, zoomsAPageWiderThanTheViewToItsWidthOnly) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlMessageHarness.qml", {500, 800});
  load(QStringLiteral("<div style=\"width: 1000px; height: 2000px\"></div>"), false);
  // 2000 px and the 32 px of padding, zoomed by about a half.
  EXPECT_GT(controller()->height(), 950);
  EXPECT_LT(controller()->height(), 1100);

  load(QStringLiteral("<div style=\"width: 300px; height: 2000px\"></div>"), false);
  EXPECT_GE(controller()->height(), 2030);
  EXPECT_LE(controller()->height(), 2036);
}

// The pictures a mail names by "cid:" come from the profile, each once
// however often it is used: a reference in any case shows its picture, one
// to no part shows nothing. Each picture is 400 px tall.
TEST_F(MessageViews, inlinePicturesAreServedByReferenceWithImagesOff) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlMessageHarness.qml", {500, 800});
  QImage picture(8, 400, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  root()->setProperty("inlineParts", QVariant::fromValue(InlinePartList{{{"logo@x", "image/png", png}}}));
  QString html = QStringLiteral("<div><img src=\"cid:logo@x\"></div><div><img src=\" CID:logo@x\"></div>"
                                "<div><img src=\"cid:missing@x\" alt=\"\"></div><p>");
  for (int i = 0; i < 1000; ++i) html += QStringLiteral("<img src=\"cid:logo@x\" width=\"1\">");
  load(html + QStringLiteral("</p>"), false);
  // Two pictures at their own height, and a line of a thousand small ones.
  EXPECT_GT(controller()->height(), 2 * 400 + 20);
  EXPECT_LT(controller()->height(), 3 * 400);
  // And the page paints them (before, the page was as tall, but blank).
  const QImage painted = test::settledGrab(view);
  test::keepReviewGrab(painted, QStringLiteral("html-mail-inline-parts"));
  int red = 0;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) {
      const QColor c = painted.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  EXPECT_GT(red, 400) << "no picture painted";
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(MessageViews, aClickOnAWebLinkLeavesTheViewAndOtherSchemesDoNothing) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlMessageHarness.qml", {500, 800});
  QSignalSpy links(message(), SIGNAL(link(QUrl, QString)));
  const QString block = QStringLiteral("display:block;height:60px;font-size:30px");
  load(QStringLiteral("<a style=\"%1\" href=\"https://example.com/a?b=1\">web</a>"
                      "<a style=\"%1\" href=\"file:///etc/passwd\">file</a>"
                      "<a style=\"%1\" href=\"mailto:ivan@example.com\" target=\"_blank\">mail</a>"
                      "<a style=\"%1\" href=\"javascript:alert(1)\">js</a>"
                      "<div style=\"height:600px\"></div>")
           .arg(block),
       false);
  auto clickRow = [this](int row) { QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 16 + 30 + row * 60)); };

  clickRow(1); // file:
  clickRow(3); // javascript:, cleaned to "#"
  clickRow(0); // https:
  ASSERT_TRUE(links.wait(5000));
  clickRow(2); // mailto: in a new window
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() == 2; }, 5000)) << links.count();
  EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://example.com/a?b=1")));
  EXPECT_EQ(links.at(1).at(0).toUrl(), QUrl(QStringLiteral("mailto:ivan@example.com")));
  // The view still shows its own document.
  EXPECT_EQ(controller()->url().scheme(), QStringLiteral("olvik-mail"));
}

// A loopback HTTP peer on the event loop that keeps every connection and the
// request line of each request sent on it: a connection that never carries a
// request is a pre-connection the page should not have made.
class ConnectionCounter {
public:
  ConnectionCounter() {
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const int index = int(m_requests.size());
        m_requests.append(QList<QByteArray>());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
          m_buffers[index] += socket->readAll();
          while (m_buffers[index].contains("\r\n\r\n")) {
            const qsizetype end = m_buffers[index].indexOf("\r\n\r\n");
            m_requests[index].append(m_buffers[index].left(m_buffers[index].indexOf("\r\n")));
            m_buffers[index].remove(0, end + 4);
            static const QByteArray png = QByteArray::fromBase64(
                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(png.size()) + "\r\n\r\n" + png);
            socket->disconnectFromHost();
          }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  int port() const { return m_server.serverPort(); }
  // The request lines, one list per connection in the order they were made.
  QList<QList<QByteArray>> requests() const { return m_requests; }

private:
  QTcpServer m_server;
  QList<QList<QByteArray>> m_requests;
  QHash<int, QByteArray> m_buffers;
};

TEST_F(MessageViews, tagsRebuiltAroundARemovedPatternMakeNoConnectionAtAll) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  ConnectionCounter peer;
  show("HtmlMessageHarness.qml", {600, 800});
  // "*.localhost" resolves to the loopback without a DNS query, so a
  // prefetch or pre-connection made for these links would reach the peer.
  QString rebuilt =
      QStringLiteral("<me onx=\"y\"ta http-equiv=\"x-dns-prefetch-control\" content=\"on\">"
                     "<lin onx=\"y\"k rel=\"preconnect\" href=\"http://pre.localhost:PORT\">"
                     "<lin onx=\"y\"k rel=\"dns-prefetch\" href=\"http://dns.localhost:PORT\">"
                     "<lin onx=\"y\"k rel=\"preload\" as=\"image\" href=\"BASE/preload.png\">"
                     "<li onx=\"y\"nk rel=\"stylesheet\" href=\"BASE/style.css\">"
                     "<ba onx=\"y\"se href=\"BASE/\"><img src=\"relative.png\">"
                     "<ifr onx=\"y\"ame srcdoc=\"<img src=BASE/srcdoc.png>\"></iframe>"
                     "<scr onx=\"y\"ipt>new Image().src='BASE/script.png'</script>"
                     "<a href=\"http://reader-42.localhost:PORT/\">ссылка</a> <a href=\"BASE/link\">ещё</a>"
                     "<div style=\"height:300px\"></div>");
  rebuilt.replace(QStringLiteral("BASE"), peer.base()).replace(QStringLiteral("PORT"), QString::number(peer.port()));
  load(rebuilt, false);
  // The next mail's image, once it arrives, comes after anything the first
  // one would have set off.
  load(QStringLiteral("<img src=\"%1/marker.png\" width=\"10\" height=\"10\">").arg(peer.base()), true, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.requests().isEmpty() && !peer.requests().last().isEmpty(); }, 10000));
  QList<QByteArray> lines;
  for (const QList<QByteArray> &connection : peer.requests()) {
    EXPECT_FALSE(connection.isEmpty()) << "a connection was opened without a request";
    lines += connection;
  }
  EXPECT_EQ(lines, QList<QByteArray>{"GET /marker.png HTTP/1.1"});
}

TEST_F(MessageViews, aFormInAMailNeverSendsWhatWasTypedAndLinksNameWhereTheyLead) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  ConnectionCounter peer;
  show("HtmlMessageHarness.qml", {500, 800});
  QSignalSpy links(message(), SIGNAL(link(QUrl, QString)));
  const QString block = QStringLiteral("display:block;height:60px;font-size:30px");
  load(QStringLiteral("<div style=\"%1\"><form method=\"get\" action=\"%2/form\" target=\"_blank\">"
                      "<input name=\"card\" value=\"4111\"><button type=\"submit\">Отправить</button>"
                      "<input type=\"submit\" value=\"Ещё\"></form></div>"
                      "<a style=\"%1\" href=\"https://login.t.example/x\">https://bank.example.com/login</a>"
                      "<a style=\"%1\" href=\"https://bank.example.com/\">bank.example.com</a>"
                      "<div style=\"height:600px\"></div>")
           .arg(block, peer.base()),
       false);
  // Rows of 60 px from the top padding of 16 px; the first row is the form's.
  auto rowPoint = [](int row) { return QPoint(40, 16 + 30 + row * 60); };
  QTest::mouseClick(&view, Qt::LeftButton, {}, rowPoint(0));
  QTest::keyClick(&view, Qt::Key_Return);

  QTest::mouseMove(&view, rowPoint(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->hoverText() == u"https://login.t.example/x"; }, 5000))
      << controller()->hoverText().toStdString();
  QObject *hint = root()->findChild<QObject *>(QStringLiteral("linkHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->property("visible").toBool());
  EXPECT_EQ(hint->property("text").toString(), QStringLiteral("https://login.t.example/x"));

  QTest::mouseClick(&view, Qt::LeftButton, {}, rowPoint(1));
  ASSERT_TRUE(links.wait(5000));
  QTest::mouseClick(&view, Qt::LeftButton, {}, rowPoint(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() == 2; }, 5000)) << links.count();
  // The form's button and Return sent nothing anywhere: the link clicked after them came first.
  EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://login.t.example/x")));
  EXPECT_EQ(links.at(0).at(1).toString(), QStringLiteral("https://bank.example.com/login"));
  EXPECT_EQ(links.at(1).at(0).toUrl(), QUrl(QStringLiteral("https://bank.example.com/")));
  EXPECT_EQ(links.at(1).at(1).toString(), QString());
  EXPECT_TRUE(peer.requests().isEmpty());
  EXPECT_EQ(controller()->url().scheme(), QStringLiteral("olvik-mail"));
}

TEST_F(MessageViews, thePlainViewNamesWhereTheLinkUnderThePointerLeads) {
  show("PlainMessageHarness.qml", {640, 480});
  root()->setProperty("text", QStringLiteral("https://bank.example/login"));
  auto *model = root()->findChild<PlainMessageModel *>();
  ASSERT_NE(model, nullptr);
  QTest::mouseMove(&view, QPoint(40, 26));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->hoverText() == u"https://bank.example/login"; }, 5000))
      << model->hoverText().toStdString();
  QObject *hint = root()->findChild<QObject *>(QStringLiteral("linkHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->property("visible").toBool());
}

// The page of an HTML mail is as tall as its document and never scrolls: the
// wheel over it and the reading keys in it scroll the reader around it.
TEST_F(MessageViews, theWheelAndTheReadingKeysOverAnHtmlMailScrollTheReader) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlScrollHarness.qml", {500, 600});
  load(QStringLiteral("<div style=\"height: 3000px\">длинное письмо</div>"), false);
  QQuickItem *reader = root();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader->property("contentHeight").toDouble() > 3000; }, 5000));
  const auto contentY = [&] { return reader->property("contentY").toDouble(); };
  const double bottom = reader->property("contentHeight").toDouble() - reader->height();
  const QPoint overBody(250, 400);

  const auto turn = [&](QPoint pixels, QPoint angle) {
    QWheelEvent event(overBody, view.mapToGlobal(overBody), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &event);
  };
  turn({}, {0, -120}); // one notch of a mouse wheel, down
  ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() > 0; }, 2000)) << "the wheel over the body scrolls";
  const double afterNotch = contentY();
  turn({0, -90}, {0, -90}); // a touchpad's pixels
  EXPECT_NEAR(contentY(), afterNotch + 90, 1);
  turn({0, 5000}, {0, 5000});
  EXPECT_EQ(contentY(), 0) << "held at the top";

  // Clicked into, the page has the keys; they scroll the reader.
  QTest::mouseClick(&view, Qt::LeftButton, {}, overBody);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.activeFocusItem() != nullptr; }, 2000));
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<bool(double before, double after)> moved;
    const char *name;
  };
  const Step steps[] = {
      {Qt::Key_PageDown, {}, [](double b, double a) { return a > b + 300; }, "PageDown"},
      {Qt::Key_Space, {}, [](double b, double a) { return a > b + 300; }, "Space"},
      {Qt::Key_Space, Qt::ShiftModifier, [](double b, double a) { return a < b - 300; }, "Shift+Space"},
      {Qt::Key_PageUp, {}, [](double, double a) { return a == 0; }, "PageUp"},
      {Qt::Key_End, {}, [&](double, double a) { return std::abs(a - bottom) < 1; }, "End"},
      {Qt::Key_Home, {}, [](double, double a) { return a == 0; }, "Home"},
  };
  for (const Step &step : steps) {
    const double before = contentY();
    QTest::keyClick(&view, step.key, step.modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return step.moved(before, contentY()); }, 2000))
        << step.name << ": " << before << " -> " << contentY();
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// A tall mail's page covers only a few screens around the reader's viewport,
// with the document scrolled to match: wherever the reader is scrolled, what
// shows is the part of the mail that belongs there.
TEST_F(MessageViews, aTallMailShowsItsRightPartWhereverTheReaderIsScrolled) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlScrollHarness.qml", {500, 600});
  const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
  QString html = QStringLiteral("<body style=\"margin:0\">");
  for (int i = 0; i < 30; ++i)
    html += QStringLiteral("<div style=\"height:400px;background:%1\"></div>").arg(colours[i % 6].name());
  load(html, false);
  QQuickItem *reader = root();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader->property("contentHeight").toDouble() > 12000; }, 5000));
  auto *page = reader->findChild<QQuickItem *>(QStringLiteral("htmlPage"));
  ASSERT_NE(page, nullptr);
  EXPECT_LE(page->height(), 3 * 600);

  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
  };
  // The point (250, 300) of the window is 100 px into the mail plus the
  // reader's offset; each offset lands in the middle of a band.
  for (const double contentY : {100.0, 5300.0, 10900.0, 2900.0}) {
    reader->setProperty("contentY", contentY);
    const QColor expected = colours[int((contentY + 100) / 400) % 6];
    QColor shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(shown = view.grabWindow().pixelColor(250, 300), expected); }, 10000))
        << "at " << contentY << ": " << shown.name().toStdString() << " instead of " << expected.name().toStdString();
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

const char kHtmlMail[] =
    "<!DOCTYPE html><html><body><table width=\"100%\" style=\"background:#f3f1ff;border-radius:12px\"><tr><td "
    "style=\"padding:20px\"><h2 style=\"margin:0 0 8px\">Ваш заказ в пути</h2><p>Здравствуйте, Анна! Заказ "
    "<b>№ 4821</b> передан в доставку и будет у вас <i>завтра</i>.</p><p><a href=\"https://shop.example/track\">"
    "Отследить посылку</a></p></td></tr></table><blockquote>Вы писали: когда придёт заказ?</blockquote>"
    "<img src=\"https://shop.example/banner.png\" alt=\"баннер\"><script>alert(1)</script></body></html>";

// Review grabs in both themes; each must draw more than a blank page.
class MessageViewGrabs : public MessageViews, public ::testing::WithParamInterface<const char *> {
protected:
  QString mode() const { return QString::fromLatin1(GetParam()); }

  QImage grab() { return test::settledGrab(view); } // the frame with the latest height
};

TEST_P(MessageViewGrabs, htmlMail) {
  SKIP_WEB_PAGES_UNDER_SANITIZERS();
  show("HtmlMessageHarness.qml", {640, 640}, mode());
  load(QString::fromUtf8(kHtmlMail), false);
  const QImage image = grab();
  EXPECT_GT(test::colourCount(image), 20);
  test::keepReviewGrab(image, QStringLiteral("html-mail-") + mode());
}

TEST_P(MessageViewGrabs, plainMailWithItsQuoteFoldedAndShown) {
  show("PlainMessageHarness.qml", {640, 480}, mode());
  root()->setProperty(
      "text", QStringLiteral("Привет, Анна!\n\nДоговорились: встречаемся в четверг в 15:00. Презентация лежит на "
                             "https://docs.example/slides?id=42, а вопросы пишите на team+q@example.ru.\n\n"
                             "Иван\n\nВ пн, 12 мая Анна написала:\n> Когда встречаемся?\n> И где взять слайды?"));
  const QImage folded = grab();
  EXPECT_GT(test::colourCount(folded), 10);
  test::keepReviewGrab(folded, QStringLiteral("plain-mail-folded-") + mode());
  root()->findChild<PlainMessageModel *>()->setQuoteShown(true);
  test::keepReviewGrab(grab(), QStringLiteral("plain-mail-quote-") + mode());
}

TEST_P(MessageViewGrabs, twoPanesWideAndNarrow) {
  show("TwoPaneHarness.qml", {1180, 700}, mode());
  auto *scope = root()->findChild<ReaderPaneScope *>();
  ASSERT_NE(scope, nullptr);
  test::keepReviewGrab(grab(), QStringLiteral("two-pane-empty-") + mode());
  scope->open(QStringLiteral("acc"), QStringLiteral("INBOX"), 2);
  test::keepReviewGrab(grab(), QStringLiteral("two-pane-open-") + mode());
  view.resize(600, 700);
  test::keepReviewGrab(grab(), QStringLiteral("two-pane-narrow-") + mode());
  EXPECT_FALSE(scope->hasSelection());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, MessageViewGrabs, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik
