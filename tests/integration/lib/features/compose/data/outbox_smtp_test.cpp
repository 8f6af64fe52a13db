/*
 * Sends real messages through the outbox to the test SMTP and IMAP servers and checks what
 * arrived, what was filed in Sent and what stays on disk. OutboxController holds a message for a
 * delay measured on the manual clock, then MailSender logs in, delivers it and takes care of the
 * Sent copy and the answered flag through the IMAP pool. The tests steer this by advancing the
 * clock and by changing smtpPassword, which is read again for each login. A second program on the
 * same mailbox supplies the original message and inspects the result.
 */
#include "account/mail_auth_exception.h"
#include "account/mail_connection.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "features/compose/data/mail_sender.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "mime/mime_message.h"
#include "shared/domain/mail_error_text.h"
#include "support/coro_test.h"
#include "support/smtp_sink.h"
#include "support/temporary_mail_database.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// Everything is wired by hand, with raw pointers and references between the parts. IMAP logins use
// the shared password whatever smtpPassword holds, so a test can make sending fail while the
// mailbox stays reachable.
class OutboxSmtpTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = temporaryMailDatabase();
    cache = std::make_unique<MailCache>(database, [] {});
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    pool = std::make_unique<ImapPool>(ImapPool::connectWith(
        [](EmailAccount account, bool) -> QCoro::Task<MailCredentialsPtr> {
          co_return std::make_shared<PasswordCredentials>(account.username, TestServers::get().sharedPassword);
        },
        TestServers::get().sslConfiguration()));
    // The account is read through this when the list is asked for, so it may be filled in further
    // down in SetUp.
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return QList<EmailAccount>{account}; }, cache.get(),
                                                         pool.get(), classification.get(), preferences.get(), &status});
    MailSender::Services services;
    services.credentialsFor = [this](EmailAccount account) -> QCoro::Task<MailCredentialsPtr> {
      // Reading the member at call time lets a test switch between a wrong and a right password
      // without rebuilding the sender.
      co_return std::make_shared<PasswordCredentials>(account.username, smtpPassword);
    };
    services.connectSmtp = [](ServerEndpoint endpoint, MailCredentialsPtr credentials) {
      return connectSmtp(endpoint, std::move(credentials), TestServers::get().sslConfiguration());
    };
    services.sendViaRelay = [](QString, RelaySendRequest) -> QCoro::Task<> {
      throw std::logic_error("no relay here");
      // Never reached, but it makes the lambda a coroutine, so the exception is stored in the task
      // and surfaces when that is awaited.
      co_return;
    };
    services.recordSentTo = [this](QList<MailContact> contacts, QDateTime time) {
      return cache->recordSentTo(std::move(contacts), std::move(time));
    };
    services.sentFolder = [this](QString accountId) {
      return cache->mailboxByRole(std::move(accountId), MailboxRole::sent);
    };
    services.resetKnownCorrespondents = [this] { classification->resetKnownCorrespondents(); };
    services.gateway = pool.get();
    services.clock = &clock;
    sender = std::make_unique<MailSender>(services);
    outbox = std::make_unique<OutboxController>(*sender, clock, dir.filePath(QStringLiteral("outbox.json")));

    user = TestServers::uniqueUser("outbox");
    account = testServerAccount(user);
    account.senderName = QStringLiteral("Отправитель Тестов");
    smtpPassword = TestServers::get().sharedPassword;
  }
  // Sessions are closed while the pool and everything it serves still exist.
  void TearDown() override { await(pool->closeAll()); }

  OutgoingMessage messageTo(const QString &subject) {
    OutgoingMessage message;
    message.account = account;
    message.to = {MailContact{QStringLiteral("boss@olvik.test"), QStringLiteral("Начальник")}};
    // A blind copy recipient must appear among the envelope recipients but not in the delivered
    // headers.
    message.bcc = {MailContact{QStringLiteral("hidden@olvik.test"), std::nullopt}};
    message.subject = subject;
    // Lines that begin with a dot exercise SMTP dot-stuffing: sent as it is, the line with a
    // single dot would end the message early and lose "end".
    message.body = QStringLiteral("Report attached.\n.leading dot\n..\n.\nend");
    return message;
  }

  // The id must belong to an entry the outbox still knows; value() throws otherwise.
  OutboxStatus statusOf(int id) const { return outbox->entry(id).value().status; }

  // Members are destroyed in reverse order, so the outbox goes before the sender, the sender
  // before the pool and cache it uses, and the directory with their files last.
  QTemporaryDir dir;
  ManualClock clock;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<ImapPool> pool;
  SyncStatusController status;
  std::unique_ptr<MailSync> sync;
  std::unique_ptr<MailSender> sender;
  std::unique_ptr<OutboxController> outbox;
  QString user;
  EmailAccount account;
  QString smtpPassword;
};

TEST_F(OutboxSmtpTest, aScheduledReplyWithAnAttachmentGoesOutAfterThirtySecondsWithItsSentCopyAndAnsweredFlag) {
  // The original has to reach the server and then the cache, because the reply needs a MessageItem
  // with the server's UID to refer to.
  auto other = otherImapClient(user);
  await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
  await(sync->syncAccount(account));
  const QList<MessageItem> inbox = await(cache->folder(account.id, QStringLiteral("INBOX"), 10));
  ASSERT_EQ(inbox.size(), 1);

  const QString path = dir.filePath(QStringLiteral("отчёт за март.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("line one\r\n.line two\r\n");
  file.close();
  OutgoingMessage reply = messageTo(QStringLiteral("Re: Отчёт за март"));
  reply.replyTo = inbox.first();
  reply.attachments = {OutgoingAttachment{path, QStringLiteral("отчёт за март.txt"), QStringLiteral("text/plain"), 0}};

  const int id = outbox->send(reply);
  // One millisecond short of thirty seconds the message must still wait. Events are processed so
  // that a send started too early would have a chance to show; the next millisecond completes
  // 30'000.
  clock.advance(29'999ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(statusOf(id), OutboxStatus::scheduled);
  clock.advance(1ms);
  // The wait ends when sending has paused on the manual clock or has already finished. While the
  // status is sending with no sleeper it goes on; with one sleeper it stops, and a failed entry
  // also stops it, so the assertion below can print the error instead of running into the time
  // limit.
  ASSERT_TRUE(waitUntil(
      [&] {
        return statusOf(id) != OutboxStatus::scheduled &&
               (clock.sleeperCount() > 0 || statusOf(id) != OutboxStatus::sending);
      },
      20'000));
  ASSERT_EQ(statusOf(id), OutboxStatus::sending) << outbox->entry(id)->error.value_or(QString()).toStdString();
  // The entry stays in the sending state during this pause, and only moving the clock on lets it
  // finish.
  clock.advance(MailSender::kSentCopyDelay);
  ASSERT_TRUE(waitUntil([&] { return statusOf(id) != OutboxStatus::sending; }, 20'000));
  ASSERT_EQ(statusOf(id), OutboxStatus::sent);

  QJsonObject envelope;
  const QByteArray delivered = sinkMessageFrom(user, &envelope);
  ASSERT_FALSE(delivered.isEmpty());
  EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray().toVariantList(),
            (QVariantList{QStringLiteral("boss@olvik.test"), QStringLiteral("hidden@olvik.test")}));
  EXPECT_FALSE(delivered.contains("hidden@olvik.test"));
  // The dots arrive exactly as typed, so the stuffing was undone on the way, and the bare line
  // feeds of the body have become CRLF.
  EXPECT_TRUE(delivered.contains("\r\n.leading dot\r\n..\r\n.\r\nend"));
  const MimeMessage parsed = MimeMessage::parse(delivered);
  EXPECT_EQ(parsed.subject(), QStringLiteral("Re: Отчёт за март"));
  EXPECT_FALSE(delivered.contains("Отчёт")); // encoded words, not raw UTF-8
  EXPECT_EQ(parsed.inReplyTo(), QStringLiteral("<m1@example.org>"));
  EXPECT_EQ(parsed.references(), QStringLiteral("<m1@example.org>"));
  ASSERT_EQ(parsed.from().size(), 1);
  EXPECT_EQ(parsed.from().first().name, QStringLiteral("Отправитель Тестов"));
  ASSERT_EQ(parsed.attachments().size(), 1);
  EXPECT_EQ(parsed.attachments().first().fileName, QStringLiteral("отчёт за март.txt"));
  EXPECT_EQ(parsed.attachments().first().content, QByteArray("line one\r\n.line two\r\n"));

  // Sent holds the same bytes plus the Bcc line.
  await(other->select(QStringLiteral("Sent")));
  const QList<quint32> sentUids = await(other->uidSearch(QStringLiteral("HEADER Message-ID ") + parsed.messageId()));
  ASSERT_EQ(sentUids.size(), 1);
  // BODY.PEEK[] reads the message without setting \Seen, so the flag checked below was not caused
  // by this fetch.
  const QList<ImapFetchData> sentCopy =
      await(other->uidFetch(QString::number(sentUids.first()), "(FLAGS BODY.PEEK[])"));
  ASSERT_EQ(sentCopy.size(), 1);
  QByteArray kept = sentCopy.first().sectionData("").value_or(QByteArray());
  EXPECT_TRUE(kept.contains("\r\nBcc: hidden@olvik.test\r\n"));
  EXPECT_TRUE(sentCopy.first().hasFlag("\\Seen"));
  // replace() edits the kept copy in place; with the Bcc line taken out, the remaining bytes must
  // equal the delivered ones.
  EXPECT_EQ(kept.replace("Bcc: hidden@olvik.test\r\n", ""), delivered);

  // UIDs are valid only within their own mailbox, so INBOX has to be selected again before the
  // original is looked up.
  await(other->select(QStringLiteral("INBOX")));
  const QList<ImapFetchData> original = await(other->uidFetch(QString::number(inbox.first().ref.uid), "(UID FLAGS)"));
  ASSERT_EQ(original.size(), 1);
  EXPECT_TRUE(original.first().hasFlag("\\Answered"));
}

TEST_F(OutboxSmtpTest, aRefusedLoginLeavesAFailedEntryWithTheLoginText) {
  smtpPassword = QStringLiteral("wrong-password");
  const int id = outbox->send(messageTo(QStringLiteral("Не дойдёт")));
  // The clock isn't advanced in this test: sendNow goes ahead without the thirty-second delay.
  await(outbox->sendNow(id));
  ASSERT_EQ(statusOf(id), OutboxStatus::failed);
  // The exception made here carries a dummy message, so equality also shows that the server's own
  // wording does not reach the entry's text.
  EXPECT_EQ(outbox->entry(id)->error,
            describeMailError(MailAuthException(QStringLiteral("x")), {account.provider, account.auth}));
}

TEST_F(OutboxSmtpTest, quittingWithAScheduledMessageSendsItAndKeepsNothing) {
  const int id = outbox->send(messageTo(QStringLiteral("Перед выходом")));
  // This call returns only when the outbox is done or gives up, and the manual clock stands still
  // meanwhile, so the scheduled message must go out without its delay.
  outbox->finishBeforeQuit(20s);
  EXPECT_EQ(statusOf(id), OutboxStatus::sent);
  QJsonObject envelope;
  EXPECT_EQ(MimeMessage::parse(sinkMessageFrom(user, &envelope)).subject(), QStringLiteral("Перед выходом"));
  // A file left behind would bring a message already sent back at the next start.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("outbox.json"))));
}

TEST_F(OutboxSmtpTest, whatCannotGoOutBeforeQuittingIsKeptAndSentAtTheNextStart) {
  smtpPassword = QStringLiteral("wrong-password");
  outbox->send(messageTo(QStringLiteral("Со второго раза")));
  outbox->finishBeforeQuit(20s);
  ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("outbox.json"))));

  smtpPassword = TestServers::get().sharedPassword;
  // A second controller on the same file plays the next start of the program. It shares the
  // sender, which now picks up the right password.
  OutboxController next(*sender, clock, dir.filePath(QStringLiteral("outbox.json")));
  ASSERT_EQ(next.restoreSaved(), 1);
  // A restored message comes back as failed and goes out here through an explicit retry.
  ASSERT_EQ(next.entries().first().status, OutboxStatus::failed);
  await(next.retry(next.entries().first().id));
  EXPECT_EQ(next.entries().first().status, OutboxStatus::sent);
  QJsonObject envelope;
  EXPECT_EQ(MimeMessage::parse(sinkMessageFrom(user, &envelope)).subject(), QStringLiteral("Со второго раза"));
}

} // namespace
} // namespace olvik::test
