/*
 * Drives the IMAP client against a real Dovecot server, from the TLS handshake and login through
 * folders, messages and IDLE to logout. The helpers build on each other: connectTo opens a
 * connection in the chosen security mode, and loggedIn adds a login with the password shared by
 * the generated users. Tests that change a mailbox take a unique user, so their counts and UIDs
 * start from an empty one. Results are checked both in what a command returns and in the state the
 * client keeps, such as the message count.
 */
#include "imap/imap_client.h"

#include "imap/imap_error.h"
#include "imap/imap_utf7.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace olvik::test {
namespace {

// The result is compared byte for byte and by size after a round trip, so it uses CRLF line ends
// throughout, as IMAP does. A final CRLF is added after the body; callers pass the body without
// one.
QByteArray sampleMessage(const QByteArray &subject, const QByteArray &messageId, const QByteArray &body = "Hello") {
  return "From: Alice <alice@olvik.test>\r\n"
         "To: Boris <boris@olvik.test>\r\n"
         "Subject: " +
         subject +
         "\r\n"
         "Message-ID: " +
         messageId +
         "\r\n"
         "Date: Tue, 1 Jul 2025 10:52:37 +0200\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n" +
         body + "\r\n";
}

// The name passed last is the one the server certificate is checked against. It is separate from
// the host, so it has to agree with the certificate even when the host is a bare address.
std::unique_ptr<ImapClient> connectTo(ImapClient::Security security) {
  const TestServers &servers = TestServers::get();
  auto client = std::make_unique<ImapClient>();
  client->setResponseTimeout(std::chrono::seconds(10));
  const int port = security == ImapClient::Security::Tls ? servers.imapTlsPort : servers.imapStartTlsPort;
  await(client->connectToServer(servers.host, quint16(port), security, servers.sslConfiguration(),
                                QStringLiteral("localhost")));
  return client;
}

// Works for any user name that goes with the shared password; the fixed users alice and boris log
// in with passwords of their own.
std::unique_ptr<ImapClient> loggedIn(const QString &user, ImapClient::Security security = ImapClient::Security::Tls) {
  auto client = connectTo(security);
  await(client->login(user, TestServers::get().sharedPassword));
  return client;
}

class ImapSecurityTest : public ::testing::TestWithParam<ImapClient::Security> {};

TEST_P(ImapSecurityTest, logsInOverVerifiedTlsAndReadsCapabilitiesAgain) {
  auto client = connectTo(GetParam());
  EXPECT_TRUE(client->hasCapability("IMAP4rev1")) << QByteArray(client->capabilities().join(' ')).toStdString();
  // Fails only if, after STARTTLS, the client still holds a list with both STARTTLS and
  // LOGINDISABLED. Such a list would be the one announced before encryption, which must be dropped
  // and read again.
  EXPECT_FALSE(client->hasCapability("STARTTLS") && GetParam() == ImapClient::Security::StartTls &&
               client->hasCapability("LOGINDISABLED"));
  await(client->login(TestServers::uniqueUser("sec"), TestServers::get().sharedPassword));
  // Dovecot announces these only after login.
  EXPECT_TRUE(client->hasCapability("IDLE"));
  EXPECT_TRUE(client->hasCapability("MOVE"));
  EXPECT_TRUE(client->hasCapability("UIDPLUS"));
  await(client->logout());
  EXPECT_FALSE(client->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Modes, ImapSecurityTest,
                         ::testing::Values(ImapClient::Security::Tls, ImapClient::Security::StartTls),
                         [](const auto &info) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // and they must differ from each other.
                           return std::string(info.param == ImapClient::Security::Tls ? "implicitTls" : "startTls");
                         });

// The CA is the right one and only the name is wrong, so the failure can come from nothing but the
// name check.
TEST(ImapClientTest, refusesAServerWhoseCertificateNameDoesNotMatch) {
  const TestServers &servers = TestServers::get();
  ImapClient client;
  client.setResponseTimeout(std::chrono::seconds(10));
  EXPECT_THROW(await(client.connectToServer(servers.host, quint16(servers.imapTlsPort), ImapClient::Security::Tls,
                                            servers.sslConfiguration(), QStringLiteral("wrong.example"))),
               ImapConnectError);
  EXPECT_FALSE(client.isConnected());
}

TEST(ImapClientTest, refusesAServerSignedByAnUntrustedAuthority) {
  const TestServers &servers = TestServers::get();
  ImapClient client;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // With no CA at all no chain can be verified. The name is correct here, which makes this the
  // counterpart of the name test, and it goes through the STARTTLS path.
  config.setCaCertificates({});
  EXPECT_THROW(await(client.connectToServer(servers.host, quint16(servers.imapStartTlsPort),
                                            ImapClient::Security::StartTls, config, QStringLiteral("localhost"))),
               ImapConnectError);
}

TEST(ImapClientTest, wrongPasswordIsATypedFailureWithTheServersText) {
  auto client = connectTo(ImapClient::Security::Tls);
  try {
    await(client->login(TestServers::aliceUser(), QStringLiteral("not-the-password")));
    FAIL() << "login succeeded";
  } catch (const ImapAuthenticationError &e) {
    // This is the response code in brackets from the server's NO answer, kept apart from the
    // readable text checked next.
    EXPECT_EQ(e.code().name, "AUTHENTICATIONFAILED");
    EXPECT_FALSE(e.serverText().isEmpty());
  }
  // The connection is still usable: a second, right login works.
  await(client->login(TestServers::aliceUser(), TestServers::alicePassword()));
}

// An IMAP quoted string cannot carry these characters, so the password has to be sent in another
// form, as a literal.
TEST(ImapClientTest, logsInWithANonAsciiPassword) {
  auto client = connectTo(ImapClient::Security::StartTls);
  await(client->login(TestServers::borisUser(), TestServers::borisPassword()));
  EXPECT_TRUE(client->isConnected());
}

// Dovecot keeps each user's folders as Maildir++ directories named in modified
// UTF-7; a folder made on disk is what a server-side client would have created.
void createFolderOnDisk(const QString &user, const QString &name) {
  const QString root = TestServers::get().mailDir + QLatin1Char('/') + user + QStringLiteral("/Maildir");
  // Maildir++ puts all folders side by side under the root and marks each with a leading dot.
  const QString dir = root + QStringLiteral("/.") + QString::fromLatin1(encodeImapUtf7(name));
  // A Maildir needs all three subdirectories: tmp for messages being written, new for delivered
  // ones and cur for those already seen by a client.
  for (const char *sub : {"cur", "new", "tmp"}) {
    ASSERT_TRUE(QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub)));
  }
  // The directories belong to the test process at first and are handed to the numeric owner 65534.
  // Changing the owner needs root rights. A failed assertion leaves only this helper, and the
  // caller goes on.
  for (const QString &path : {root, dir, dir + "/cur", dir + "/new", dir + "/tmp"})
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
}

TEST(ImapClientTest, listsSpecialUseFoldersAndDecodesNonAsciiNames) {
  const QString user = TestServers::uniqueUser("list");
  auto client = loggedIn(user);
  // The ampersand is the escape character of modified UTF-7 and is itself written as &-, so this
  // name covers both the Cyrillic and the escape case.
  const QString name = QStringLiteral("Отчёты & планы");
  createFolderOnDisk(user, name);
  const QList<ImapFolder> folders = await(client->list(QString(), QStringLiteral("*")));
  // The pointer leads into the folders list and is valid only while that list lives unchanged.
  auto find = [&](const QString &displayName) -> const ImapFolder * {
    for (const ImapFolder &f : folders)
      if (f.name == displayName) return &f;
    return nullptr;
  };
  ASSERT_TRUE(find(QStringLiteral("INBOX")));
  ASSERT_TRUE(find(QStringLiteral("Sent")));
  // Attributes are compared without regard to case: the lower-case spelling here must match too.
  EXPECT_TRUE(find(QStringLiteral("Sent"))->hasAttribute("\\sent"));
  EXPECT_TRUE(find(QStringLiteral("Junk"))->hasAttribute("\\Junk"));
  const ImapFolder *reports = find(name);
  ASSERT_TRUE(reports);
  // The path keeps the encoded form sent by the server, while the name is decoded for display.
  // Mixing them up would address a folder that does not exist.
  EXPECT_EQ(reports->path, QString::fromLatin1(encodeImapUtf7(name)));
  EXPECT_EQ(reports->delimiter, QStringLiteral("/"));

  // The raw path is what commands take.
  const ImapAppendResult appended = await(client->append(reports->path, sampleMessage("r", "<r@olvik.test>")));
  ASSERT_TRUE(appended.appendUid);
  const ImapSelectInfo info = await(client->select(reports->path));
  // Finding the message here shows that the append reached the folder made on disk.
  EXPECT_EQ(info.exists, 1u);
}

TEST(ImapClientTest, appendSearchFetchStoreMoveAndExpunge) {
  auto client = loggedIn(TestServers::uniqueUser("flow"));
  const QString inbox = QStringLiteral("INBOX");
  QList<quint32> uids;
  for (int i = 1; i <= 3; ++i) {
    // The time is 10:00 at an offset of three hours, so the fetched internal date must come back
    // as 07:00 UTC.
    const ImapAppendResult r = await(
        client->append(inbox,
                       sampleMessage("Тема " + QByteArray::number(i), "<m" + QByteArray::number(i) + "@olvik.test>",
                                     "Привет, мир " + QByteArray::number(i)),
                       {"\\Seen"}, QDateTime(QDate(2025, 7, 1), QTime(10, 0), QTimeZone(3 * 3600))));
    ASSERT_TRUE(r.appendUid);
    // Each append yields one UID, so uids[0] to uids[2] stand for messages m1 to m3 in the rest of
    // the test.
    uids.append(r.appendUid->uids);
  }
  const ImapSelectInfo info = await(client->select(inbox));
  EXPECT_EQ(info.exists, 3u);
  ASSERT_TRUE(info.uidValidity);
  // Holds because nobody else delivers to this mailbox: the next UID follows the one given to the
  // third message.
  EXPECT_EQ(info.uidNext, uids.last() + 1);
  EXPECT_TRUE(info.flags.contains("\\Seen"));

  EXPECT_EQ(await(client->uidSearch(QStringLiteral("HEADER Message-ID \"<m2@olvik.test>\""))), QList<quint32>{uids[1]});
  // Non-ASCII search text goes as a literal under CHARSET UTF-8.
  EXPECT_EQ(await(client->uidSearch(QStringLiteral("BODY \"мир 3\""), QStringLiteral("UTF-8"))),
            QList<quint32>{uids[2]});
  // A search without a hit is an empty list, not an error.
  EXPECT_TRUE(await(client->uidSearch(QStringLiteral("HEADER Message-ID \"<none@olvik.test>\""))).isEmpty());

  // PEEK reads without setting the Seen flag, and <0.5> asks for five bytes from offset 0 of part
  // 1.
  const QList<ImapFetchData> fetched = await(client->uidFetch(
      QStringLiteral("1:*"), QStringLiteral("(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE "
                                            "BODY.PEEK[HEADER.FIELDS (MESSAGE-ID SUBJECT)] BODY.PEEK[1]<0.5>)")));
  ASSERT_EQ(fetched.size(), 3);
  const ImapFetchData &first = fetched.first();
  EXPECT_EQ(first.uid, uids[0]);
  EXPECT_TRUE(first.hasFlag("\\seen"));
  EXPECT_EQ(first.internalDateTime(), QDateTime(QDate(2025, 7, 1), QTime(7, 0), Qt::UTC));
  // The size counts bytes, not characters, so the Cyrillic subject and body count double per
  // letter.
  EXPECT_EQ(first.rfc822Size, quint64(sampleMessage("Тема 1", "<m1@olvik.test>", "Привет, мир 1").size()));
  ASSERT_TRUE(first.envelope);
  EXPECT_EQ(first.envelope->subject, QStringLiteral("Тема 1"));
  EXPECT_EQ(first.envelope->messageId, QStringLiteral("<m1@olvik.test>"));
  ASSERT_EQ(first.envelope->from.size(), 1);
  EXPECT_EQ(first.envelope->from.first().name, QStringLiteral("Alice"));
  EXPECT_EQ(first.envelope->from.first().address(), QStringLiteral("alice@olvik.test"));
  ASSERT_TRUE(first.bodyStructure);
  EXPECT_EQ(first.bodyStructure->mediaType(), QStringLiteral("text/plain"));
  EXPECT_EQ(first.bodyStructure->charset(), QStringLiteral("utf-8"));
  EXPECT_EQ(first.bodyStructure->section, "1");
  const std::optional<QByteArray> headers = first.headerFields();
  ASSERT_TRUE(headers);
  EXPECT_TRUE(headers->contains("Message-ID: <m1@olvik.test>"));
  const ImapBodySection *start = first.section("1");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->origin, 0u);
  // Five bytes of UTF-8 are two Cyrillic letters and the first half of a third. The section
  // therefore has to stay raw bytes, because decoding the cut piece would damage its end.
  EXPECT_EQ(start->data, QByteArray("Приве").left(5));

  await(client->uidStore(QString::fromLatin1(imapSequenceSet({uids[0], uids[1]})), QStringLiteral("+FLAGS"),
                         {"\\Flagged"}));
  const QList<ImapFetchData> flags = await(client->uidFetch(QStringLiteral("1:*"), QStringLiteral("(UID FLAGS)")));
  ASSERT_EQ(flags.size(), 3);
  EXPECT_TRUE(flags[0].hasFlag("\\Flagged"));
  EXPECT_TRUE(flags[1].hasFlag("\\Flagged"));
  EXPECT_FALSE(flags[2].hasFlag("\\Flagged"));

  // UIDs survive the removal of other messages while sequence numbers shift down, so the steps
  // from here on address messages by UID.
  const ImapCopyResult moved = await(client->uidMove(QString::number(uids[0]), QStringLiteral("Archive")));
  ASSERT_TRUE(moved.copyUid);
  EXPECT_EQ(moved.copyUid->sourceUids, QList<quint32>{uids[0]});
  // The count is the client's own and must already have dropped from 3 to 2 without a new SELECT.
  EXPECT_EQ(client->messageCount(), 2u);

  const ImapCopyResult copied = await(client->uidCopy(QString::number(uids[1]), QStringLiteral("Trash")));
  ASSERT_TRUE(copied.copyUid);
  // The SILENT form asks the server not to send the new flags back. The flag must be set first,
  // since UID EXPUNGE removes only listed messages that are marked as deleted.
  await(client->uidStore(QString::number(uids[1]), QStringLiteral("+FLAGS.SILENT"), {"\\Deleted"}));
  await(client->uidExpunge(QString::number(uids[1])));
  EXPECT_EQ(await(client->uidSearch(QStringLiteral("ALL"))), QList<quint32>{uids[2]});

  await(client->uidStore(QString::number(uids[2]), QStringLiteral("+FLAGS"), {"\\Deleted"}));
  // EXPUNGE reports sequence numbers, not UIDs. The one message left is number 1, whatever its UID
  // is.
  EXPECT_EQ(await(client->expunge()), QList<quint32>{1});
  EXPECT_EQ(client->messageCount(), 0u);

  const ImapSelectInfo archive = await(client->select(QStringLiteral("Archive")));
  EXPECT_EQ(archive.exists, 1u);
  const QList<ImapFetchData> body = await(client->fetch(QStringLiteral("1"), QStringLiteral("(UID BODY.PEEK[])")));
  ASSERT_EQ(body.size(), 1);
  // The target UID reported by the move is the UID the message has in the new folder.
  EXPECT_EQ(body.first().uid, moved.copyUid->targetUids.first());
  // The empty section name stands for the whole message, which must be unchanged after append and
  // move.
  EXPECT_EQ(body.first().sectionData(""), sampleMessage("Тема 1", "<m1@olvik.test>", "Привет, мир 1"));
  await(client->noop());
  await(client->closeQuietly());
  EXPECT_FALSE(client->isConnected());
}

TEST(ImapClientTest, idleIsWokenByMailDeliveredFromASecondConnection) {
  const QString user = TestServers::uniqueUser("idle");
  auto watcher = loggedIn(user, ImapClient::Security::StartTls);
  auto sender = loggedIn(user);
  await(watcher->select(QStringLiteral("INBOX")));
  QList<std::pair<quint32, quint32>> changes;
  QObject::connect(watcher.get(), &ImapClient::messageCountChanged, [&](quint32 before, quint32 after) {
    changes.append({before, after});
  });
  // Awaited before the append, so the message arrives while the watcher is idling and not before.
  await(watcher->idle());
  EXPECT_TRUE(watcher->isIdling());
  await(sender->append(QStringLiteral("INBOX"), sampleMessage("idle", "<idle@olvik.test>")));
  // Polls for at most 100 times 50 ms, about five seconds. The awaited sleep lets the event loop
  // run, without which the watcher could not read the server's notice.
  for (int i = 0; i < 100 && changes.isEmpty(); ++i) await(QCoro::sleepFor(std::chrono::milliseconds(50)));
  ASSERT_EQ(changes.size(), 1);
  // The mailbox was empty when selected, so one delivery must be reported as a step from 0 to 1.
  EXPECT_EQ(changes.first(), std::make_pair(0u, 1u));
  await(watcher->done());
  EXPECT_FALSE(watcher->isIdling());
  // An ordinary command after DONE shows that the connection left IDLE in a usable state.
  await(watcher->noop());
  // LOGOUT while idling ends IDLE first.
  await(watcher->idle());
  await(watcher->logout());
  EXPECT_FALSE(watcher->isConnected());
}

TEST(ImapClientTest, commandsAfterLogoutFailAsLostConnection) {
  auto client = loggedIn(TestServers::uniqueUser("after"));
  bool lost = false;
  // Connected before the logout, so a signal raised during the logout itself would be caught as
  // well.
  QObject::connect(client.get(), &ImapClient::connectionLost, [&] { lost = true; });
  await(client->logout());
  // The same exception type as for a dropped connection, although the signal stays silent.
  EXPECT_THROW(await(client->noop()), ImapConnectionLost);
  EXPECT_FALSE(lost); // our own logout is not a lost connection
}

} // namespace
} // namespace olvik::test
