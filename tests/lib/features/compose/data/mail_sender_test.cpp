/*
 * Runs MailSender against scripted services and a fake mailbox, mostly with relay accounts, and
 * checks both the bytes handed over and the mailbox calls that follow. Once the relay has accepted
 * a message, its contacts are recorded and the mailbox may get a copy in Sent, an answered flag on
 * the source, or neither. The copy is preceded by a 2-second wait on a manual clock, so tests that
 * expect it go through sendThroughTheWait(), while the others await the send directly. Tests steer
 * the services by changing fixture fields before they send.
 */
#include "features/compose/data/mail_sender.h"

#include "account/mail_auth_exception.h"
#include "shared/domain/relay_error.h"
#include "support/coro_test.h"
#include "support/direct_gateway.h"
#include "support/fake_mail_remote.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeFolder;
using test::FakeMailbox;
using test::FakeMailRemote;

FakeFolder senderFolder(const char *path, MailboxRole role) {
  FakeFolder folder;
  folder.folder = RemoteFolder{QString::fromLatin1(path), QString::fromLatin1(path), role};
  return folder;
}

// The relay path of MailSender with every service scripted: what the relay got,
// what was recorded, what the mailbox saw.
class MailSenderTest : public ::testing::Test {
protected:
  // The sender is built last, once the services are filled in. The lambdas capture the fixture and
  // read its fields when called, so a test changes an answer by setting a field, without building
  // a new sender.
  MailSenderTest() {
    mailbox->folders = {senderFolder("INBOX", MailboxRole::inbox), senderFolder("Sent", MailboxRole::sent)};
    services.credentialsFor = [](EmailAccount) -> QCoro::Task<MailCredentialsPtr> {
      // The co_return after the throw is what makes this lambda a coroutine; the exception
      // therefore arrives when the task is awaited, not when the service is called.
      throw MailAuthException(QStringLiteral("no secret"));
      co_return MailCredentialsPtr();
    };
    services.sendViaRelay = [this](QString accountId, RelaySendRequest request) -> QCoro::Task<> {
      // The request is noted before the scripted failure is thrown, so a refused hand-over also
      // appears in `relayed`.
      relayAccount = accountId;
      relayed.append(request);
      if (relayFailure) std::rethrow_exception(relayFailure);
      co_return;
    };
    services.recordSentTo = [this](QList<MailContact> contacts, QDateTime) -> QCoro::Task<> {
      // Fails before `recorded` is written, as a store that could not save anything.
      if (recordFails) throw std::runtime_error("disk full");
      recorded = contacts;
      co_return;
    };
    services.sentFolder = [this](QString accountId) -> QCoro::Task<std::optional<MailFolder>> {
      // Read at each call, so a test can make the Sent folder unknown halfway through.
      co_return sentKnown
          ? std::optional(MailFolder{accountId, QStringLiteral("Sent"), QStringLiteral("Sent"), MailboxRole::sent})
          : std::nullopt;
    };
    services.resetKnownCorrespondents = [this] { ++resets; };
    services.gateway = &gateway;
    services.clock = &clock;
    sender = std::make_unique<MailSender>(services);
  }

  // The defaults lead to the longest path: a relay account whose provider gets a copy in Sent.
  // With gmail no copy is appended and there is no wait. Each kind of recipient has its own
  // address, so a test can tell which one leaked or got lost.
  OutgoingMessage relayMessage(MailProvider provider = MailProvider::custom) {
    OutgoingMessage message;
    message.account = test::exampleAccount(QStringLiteral("acc"), QStringLiteral("me@olvik.test"));
    message.account.provider = provider;
    message.account.onRelay = true;
    message.account.senderName = QStringLiteral("Я Сам");
    message.to = {MailContact{QStringLiteral("to@olvik.test"), QStringLiteral("Кому")}};
    message.cc = {MailContact{QStringLiteral("cc@olvik.test"), std::nullopt}};
    message.bcc = {MailContact{QStringLiteral("hidden@olvik.test"), std::nullopt}};
    message.subject = QStringLiteral("Отчёт");
    message.body = QStringLiteral("Текст");
    return message;
  }

  // The spaces around the references value are deliberate: the reply must join it with the message
  // id by exactly one space.
  MessageItem source() {
    MessageItem item;
    item.ref = MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 7};
    item.summary.messageId = QStringLiteral("<orig@olvik.test>");
    item.summary.signalHeaders.insert(QStringLiteral("references"), QStringLiteral("  <root@olvik.test> "));
    return item;
  }

  // Runs the send through its 2-s wait for the Sent copy.
  void sendThroughTheWait(const OutgoingMessage &message) {
    // The task starts running at the call and stops either finished or asleep on the clock. The
    // clock is moved only in the second case, after checking that the mailbox has not been touched
    // yet.
    auto sending = sender->send(message);
    if (test::waitUntil([&] { return sending.isReady() || clock.sleeperCount() > 0; }) && !sending.isReady()) {
      EXPECT_EQ(remote.calls, QStringList()) << "nothing before the 2 s";
      clock.advance(2s);
    }
    test::await(sending);
  }

  // Order matters here: the remote is built from the mailbox and the gateway from the remote. The
  // sender comes after the gateway and the clock, whose addresses are in its services, so it is
  // destroyed before them.
  std::shared_ptr<FakeMailbox> mailbox = std::make_shared<FakeMailbox>();
  FakeMailRemote remote{mailbox};
  test::DirectGateway gateway{remote};
  ManualClock clock;
  MailSender::Services services;
  std::unique_ptr<MailSender> sender;

  QString relayAccount;
  QList<RelaySendRequest> relayed;
  // Null means that the relay accepts the message; otherwise the service rethrows this after
  // noting the request.
  std::exception_ptr relayFailure;
  QList<MailContact> recorded;
  bool recordFails = false;
  bool sentKnown = true;
  int resets = 0;
};

TEST_F(MailSenderTest, theServerGetsNoBccLineWhileTheSentCopyKeepsIt) {
  sendThroughTheWait(relayMessage());
  ASSERT_EQ(relayed.size(), 1);
  EXPECT_EQ(relayAccount, QStringLiteral("acc"));
  // The hidden recipient is in the delivery list, or it would get no mail, but the bytes handed
  // over must not show its address to the others.
  EXPECT_EQ(relayed[0].recipients, (QStringList{QStringLiteral("to@olvik.test"), QStringLiteral("cc@olvik.test"),
                                                QStringLiteral("hidden@olvik.test")}));
  EXPECT_FALSE(relayed[0].message.contains("hidden@olvik.test"));
  // The search by id comes between opening Sent and appending, so that a copy the server has
  // already filed is not doubled.
  EXPECT_EQ(remote.calls, (QStringList{QStringLiteral("status Sent"), QStringLiteral("containsMessageId Sent"),
                                       QStringLiteral("append Sent")}));
  ASSERT_EQ(remote.appended.size(), 1);
  EXPECT_TRUE(remote.appended[0].contains("Bcc: hidden@olvik.test"));
  // The to, cc and bcc contacts are all recorded, one of each.
  EXPECT_EQ(recorded.size(), 3);
  EXPECT_EQ(resets, 1);
}

TEST_F(MailSenderTest, noCopyIsAppendedWhenSentAlreadyHoldsTheMessageId) {
  // This hook runs before the fake handles a call, so an id added here is already there when the
  // search looks for it.
  remote.before = [this](QString call) -> QCoro::Task<> {
    // The server filed it itself meanwhile: the id is whatever the message got.
    if (call.startsWith(u"containsMessageId") && !relayed.isEmpty()) {
      const QByteArray bytes = relayed[0].message;
      // The header name with its colon and space is 12 characters long; the id runs from there up
      // to the CR that ends the line.
      const qsizetype start = bytes.indexOf("Message-Id: ") + 12;
      remote.storedMessageIds.append(QString::fromLatin1(bytes.mid(start, bytes.indexOf('\r', start) - start)));
    }
    co_return;
  };
  sendThroughTheWait(relayMessage());
  EXPECT_TRUE(remote.appended.isEmpty());
  // Only the status call and the search remain; there is no append.
  EXPECT_EQ(remote.calls.size(), 2);
}

TEST_F(MailSenderTest, gmailGetsNoCopyButAReplyIsStillMarkedAnswered) {
  OutgoingMessage reply = relayMessage(MailProvider::gmail);
  reply.replyTo = source();
  // Awaited without moving the clock: a 2-second wait on this path would leave the task
  // unfinished.
  test::await(sender->send(reply));
  EXPECT_EQ(remote.calls, QStringList{QStringLiteral("setFlag INBOX 7 \\Answered +")});
  EXPECT_TRUE(relayed[0].message.contains("In-Reply-To: <orig@olvik.test>\r\n"));
  // The source's own references come first, trimmed, followed by its message id.
  EXPECT_TRUE(relayed[0].message.contains("References: <root@olvik.test> <orig@olvik.test>\r\n"));
}

TEST_F(MailSenderTest, aGmailForwardTouchesNoMailbox) {
  // The message has no replyTo, so there is no source to flag and no thread header to write.
  test::await(sender->send(relayMessage(MailProvider::gmail)));
  EXPECT_TRUE(remote.calls.isEmpty());
  EXPECT_FALSE(relayed[0].message.contains("In-Reply-To"));
}

TEST_F(MailSenderTest, withoutAKnownSentFolderOnlyTheReplyFlagIsSet) {
  // With no folder to put a copy in, there is nothing to wait for either, so the plain await below
  // is enough.
  sentKnown = false;
  OutgoingMessage reply = relayMessage();
  reply.replyTo = source();
  test::await(sender->send(reply));
  EXPECT_EQ(remote.calls, QStringList{QStringLiteral("setFlag INBOX 7 \\Answered +")});
}

TEST_F(MailSenderTest, failuresAfterTheHandOverNeverFailTheSend) {
  // Three later steps fail at once: recording the contacts, appending the copy and setting the
  // flag. The status call and the search still work, so the append is really reached.
  recordFails = true;
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith(u"append") || call.startsWith(u"setFlag")) throw std::runtime_error("server gone");
    co_return;
  };
  OutgoingMessage reply = relayMessage();
  reply.replyTo = source();
  // By now the relay has the message; an error here would invite the user to send it a second
  // time.
  EXPECT_NO_THROW(sendThroughTheWait(reply));
  EXPECT_EQ(relayed.size(), 1);
}

TEST_F(MailSenderTest, aRelayLoginRefusalBecomesMailAuthException) {
  struct Case {
    std::optional<QString> relayText;
    QString expected;
  };
  // The relay's own text is passed on when there is one; otherwise a fixed sentence takes its
  // place.
  for (const Case &row : {Case{QStringLiteral("Пароль неверен"), QStringLiteral("Пароль неверен")},
                          Case{std::nullopt, QStringLiteral("Ящик не принял вход")}}) {
    relayFailure = std::make_exception_ptr(RelayError(QStringLiteral("mail_auth_failed"), 401, row.relayText));
    try {
      test::await(sender->send(relayMessage()));
      ADD_FAILURE() << "no error";
    } catch (const MailAuthException &error) {
      EXPECT_EQ(error.message(), row.expected);
    }
  }
  // Only the login code is translated. Another relay error keeps its type, so a caller can still
  // tell the two apart.
  relayFailure = std::make_exception_ptr(RelayError(QStringLiteral("mail_error"), 502));
  EXPECT_THROW(test::await(sender->send(relayMessage())), RelayError);
  // Covers all three refused sends: contacts are recorded only after a successful hand-over.
  EXPECT_TRUE(recorded.isEmpty());
}

TEST_F(MailSenderTest, aBadAddressIsRefusedBeforeAnythingIsSent) {
  OutgoingMessage message = relayMessage();
  // In a mail dialogue a line break inside an address would end one command and begin another, so
  // the whole message is refused, not just this recipient.
  message.cc = {MailContact{QStringLiteral("a@b.ru\r\nRCPT TO:<c@d.ru>"), std::nullopt}};
  EXPECT_THROW(test::await(sender->send(message)), OutgoingMessageError);
  EXPECT_TRUE(relayed.isEmpty());
}

TEST_F(MailSenderTest, aSubjectOrNameWithLineBreaksAddsNoHeaderLine) {
  OutgoingMessage message = relayMessage(MailProvider::gmail);
  message.subject = QStringLiteral("Hi\r\nBcc: spy@evil.example");
  message.to = {MailContact{QStringLiteral("to@olvik.test"), QStringLiteral("Name\r\nX-Evil: 1")}};
  test::await(sender->send(message));
  // The search includes the line break before the name, because the same words inside the subject
  // or the display name are harmless.
  EXPECT_FALSE(relayed[0].message.contains("\r\nBcc:"));
  EXPECT_FALSE(relayed[0].message.contains("\r\nX-Evil:"));
}

TEST_F(MailSenderTest, anSmtpAccountWithoutItsSecretFailsWithTheLoginError) {
  OutgoingMessage message = relayMessage();
  // Off the relay the sender needs credentials, and the scripted service throws MailAuthException
  // for them.
  message.account.onRelay = false;
  EXPECT_THROW(test::await(sender->send(message)), MailAuthException);
  EXPECT_TRUE(recorded.isEmpty());
}

TEST_F(MailSenderTest, aMessageThatMayHaveGoneOutIsLookedForInSentByItsId) {
  OutgoingMessage message = relayMessage();
  // The answer is false without a single mailbox call, as the next check shows.
  EXPECT_FALSE(test::await(sender->wasDelivered(message))) << "without an id there is nothing to look for";
  EXPECT_TRUE(remote.calls.isEmpty());

  message.messageId = QStringLiteral("<first@olvik.test>");
  EXPECT_FALSE(test::await(sender->wasDelivered(message)));
  EXPECT_EQ(remote.calls, (QStringList{QStringLiteral("status Sent"), QStringLiteral("containsMessageId Sent")}));
  remote.storedMessageIds.append(QStringLiteral("<first@olvik.test>"));
  EXPECT_TRUE(test::await(sender->wasDelivered(message)));

  // The id is still stored in the mailbox, but without a known Sent folder there is nowhere to
  // search, so the answer goes back to false.
  sentKnown = false;
  EXPECT_FALSE(test::await(sender->wasDelivered(message)));
}

TEST_F(MailSenderTest, aMessageSentAgainGoesOutUnderItsFirstId) {
  OutgoingMessage message = relayMessage();
  // An id set beforehand is used as it is. That is what lets a repeated message be recognized by
  // wasDelivered() and by the search in Sent.
  message.messageId = QStringLiteral("<first@olvik.test>");
  sendThroughTheWait(message);
  ASSERT_EQ(relayed.size(), 1);
  EXPECT_TRUE(relayed[0].message.contains("Message-Id: <first@olvik.test>\r\n"));
}

} // namespace
} // namespace olvik
