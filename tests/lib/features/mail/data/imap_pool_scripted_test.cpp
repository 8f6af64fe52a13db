/*
 * Tests ImapPool with real IMAP clients on real sockets, where a scripted server decides the reply
 * to each command. The pool calls the connector from connectTo, which logs in and counts its
 * attempts; the scripts then hold back a reply or drop the connection, and the tests check what
 * the pool did about it. The scripts and the connector work on local variables by reference, so
 * those must outlive the server and the pool.
 */
#include "fakes/scripted_imap_server.h"
#include "features/mail/data/imap_pool.h"
#include "imap/imap_client.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "util/operation_timeout.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// The pool over real IMAP clients that log in to a scripted server.
ImapPool::Connect connectTo(ScriptedImapServer &server, int *connections) {
  return [&server, connections](EmailAccount) -> QCoro::Task<std::unique_ptr<ImapSession>> {
    // Counted before logging in, so an attempt that never finishes is counted too.
    ++*connections;
    auto client = std::make_unique<ImapClient>();
    QTcpSocket *socket = server.connectClient().release();
    // The raw socket has no owner after release; as a child of the client it is deleted with it.
    socket->setParent(client.get());
    co_await client->connectToDevice(socket);
    co_await client->login(QStringLiteral("user"), QStringLiteral("secret"));
    co_return ImapSession::over(std::move(client), false);
  };
}

// A server that keeps a LOGIN answer coming a line at a time holds no
// operation past its limit: the limit covers logging in.
TEST(ImapPoolScriptedTest, theLimitCoversALoginTheServerTrickles) {
  ManualClock clock;
  std::optional<ScriptedImapServer::Session> trickling;
  QByteArray loginTag;
  QTimer trickle;
  trickle.setInterval(50);
  // Untagged lines show that the server is alive but do not complete LOGIN, which needs a reply
  // with its own tag. A limit on silence alone would therefore never strike.
  QObject::connect(&trickle, &QTimer::timeout, [&] { trickling->send("* OK still checking"); });
  ScriptedImapServer server("IMAP4rev1",
                            [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
                              if (command.startsWith("LOGIN")) {
                                // Set before the timer starts, because the timer's handler
                                // dereferences it.
                                trickling = s;
                                loginTag = tag;
                                trickle.start();
                                return;
                              }
                              s.send(tag + " OK done");
                            });
  int connections = 0;
  ImapPool pool(connectTo(server, &connections), clock);
  bool ran = false;
  auto task = start(pool.run(
      testAccount("a"),
      [&ran](MailRemote &) -> QCoro::Task<> {
        ran = true;
        co_return;
      },
      20s));
  ASSERT_TRUE(spinUntil([&] { return trickle.isActive(); }));
  // The trickle runs in real time, but the limit is measured on the manual clock, so the test
  // reaches exactly 20 s without waiting for it.
  clock.advance(20s);
  ASSERT_TRUE(spinUntil([&] { return *task.done; }));
  ASSERT_TRUE(*task.error);
  EXPECT_THROW(std::rethrow_exception(*task.error), OperationTimeout);
  EXPECT_FALSE(ran);
  EXPECT_EQ(connections, 1) << "a failure to connect is final";

  // The login that ends after all is logged out again, not kept.
  trickle.stop();
  // The kept tag completes the LOGIN that was given up on. The late session must then be logged
  // out, and must not become the account's connection.
  trickling->send(loginTag + " OK logged in");
  EXPECT_TRUE(spinUntil([&] { return !server.commandsStartingWith("LOGOUT").isEmpty(); }));
  EXPECT_FALSE(pool.hasSession("a"));
}

// The server stores an APPEND and the connection drops before its OK (or
// before it stores it): the rerun looks for the Message-ID first, so the
// message is stored once either way.
TEST(ImapPoolScriptedTest, aRerunAppendStoresTheMessageOnce) {
  struct Row {
    const char *name;
    bool storeBeforeDrop;
  };
  const QByteArray message = "Message-ID: <sent-1@olvik.test>\r\nSubject: hi\r\n\r\nhello\r\n";
  for (const Row &row : {Row{"stored, then dropped", true}, Row{"dropped before storing", false}}) {
    SCOPED_TRACE(row.name);
    QList<QByteArray> stored;
    int appends = 0;
    ScriptedImapServer server(
        "IMAP4rev1 UIDPLUS", [&](ScriptedImapServer::Session &s, const QByteArray &tag, const QByteArray &command) {
          if (command.startsWith("APPEND")) {
            const bool first = ++appends == 1;
            // Everything after the first line break is the message itself. The first APPEND is
            // kept only in the "stored, then dropped" row, later ones in both.
            if (!first || row.storeBeforeDrop) stored.append(command.mid(command.indexOf("\r\n") + 2));
            // Returning here skips the tagged OK at the end, so the client cannot tell whether the
            // message was stored.
            if (first) {
              s.drop();
              return;
            }
          } else if (command.startsWith("SELECT")) {
            // The counts follow the stored list: with one message the reply is 1 EXISTS and
            // UIDNEXT 2, which agrees with the UIDs that the search hands out as index plus one.
            s.send("* " + QByteArray::number(stored.size()) + " EXISTS");
            s.send("* OK [UIDVALIDITY 3] v");
            s.send("* OK [UIDNEXT " + QByteArray::number(stored.size() + 1) + "] n");
          } else if (command.startsWith("UID SEARCH")) {
            // A reply with no numbers means no match; one stored copy gives "* SEARCH 1".
            QByteArray hits = "* SEARCH";
            for (qsizetype i = 0; i < stored.size(); ++i)
              if (command.contains("<sent-1@olvik.test>") && stored[i].contains("<sent-1@olvik.test>"))
                hits += " " + QByteArray::number(i + 1);
            s.send(hits);
          }
          s.send(tag + " OK done");
        });
    int connections = 0;
    ImapPool pool(connectTo(server, &connections));
    // The operation is called once per connection, so it holds its own copy of the message for the
    // second call.
    await(pool.run(testAccount("a"), [message](MailRemote &remote) { return remote.append("Sent", message); }));
    // In the first row the search finds the stored copy and the rerun sends no second one; in the
    // second row it finds nothing and the rerun stores it.
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(connections, 2);
    // One search over two attempts: the first attempt appends without looking.
    EXPECT_EQ(server.commandsStartingWith("UID SEARCH"),
              QList<QByteArray>{R"(UID SEARCH HEADER Message-ID "<sent-1@olvik.test>")"});
    await(pool.closeAll());
  }
}

} // namespace
} // namespace olvik::test
