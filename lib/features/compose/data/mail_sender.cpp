/*
 * Takes a message from its outgoing form to a delivered one in two stages. The first checks,
 * builds and hands it over by SMTP or relay, and its errors reach the caller. The second records
 * the recipients, files the Sent copy and sets the answered flag, and its errors are only logged.
 * The Message-ID ties the attempts together: sentHolds looks for it before a copy is appended,
 * before a retry and after an interrupted delivery.
 */
#include "features/compose/data/mail_sender.h"

#include "account/mail_auth_exception.h"
#include "core/analytics/analytics.h"
#include "features/mail/data/mail_gateway.h"
#include "remote/mail_flag.h"
#include "remote/message_lookup.h"
#include "shared/domain/relay_error.h"
#include "smtp/smtp_error.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace olvik {

namespace {

// Only the display name goes through singleLineHeaderText; the address itself is left as it is.
MailAddress headerAddress(const MailContact &contact) {
  MailAddress address = contact.toMailAddress();
  address.name = singleLineHeaderText(address.name);
  return address;
}

QList<MailAddress> headerAddresses(const QList<MailContact> &contacts) {
  QList<MailAddress> addresses;
  for (const MailContact &contact : contacts) addresses.append(headerAddress(contact));
  return addresses;
}

// Bare addresses without names, for the SMTP envelope and the relay request. Bcc recipients are
// reached through this list alone, as the bytes sent have no Bcc line.
QStringList envelopeRecipients(const OutgoingMessage &message) {
  QStringList recipients;
  for (const MailContact &contact : message.recipients()) recipients.append(contact.email);
  return recipients;
}

// Takes the pointer by value: the coroutine's own share keeps the client alive until QUIT is done,
// after the send has let go of its share.
QCoro::Task<> quitQuietly(std::shared_ptr<SmtpClient> client) {
  auto quitting = client->quit();
  co_await quitting;
}

// Whether the Sent folder at `sentPath` holds the message; the status first, so
// a copy that arrived since the folder was last opened is seen.
QCoro::Task<bool> sentHolds(MailRemote &remote, QString sentPath, QString messageId) {
  auto selecting = remote.status(sentPath);
  co_await selecting;
  // Without an id there is nothing to search for; copyAndMark then takes the copy as missing and
  // appends it.
  if (messageId.isEmpty()) co_return false;
  auto looking = folderHoldsMessage(remote, sentPath, messageId);
  co_return co_await looking;
}

// One gateway operation after a send; safe to run again (the copy is looked for first).
QCoro::Task<> copyAndMark(MailRemote &remote, Clock *clock, std::optional<QString> sentPath, QByteArray message,
                          QString messageId, std::optional<MessageRef> answered) {
  // If the append succeeds and the flag then fails, a second run waits again, finds the copy by
  // its id, skips the append and only sets the flag.
  if (sentPath) {
    auto waiting = clock->sleep(MailSender::kSentCopyDelay);
    co_await waiting;
    auto looking = sentHolds(remote, *sentPath, messageId);
    const bool stored = co_await looking;
    if (!stored) {
      auto appending = remote.append(*sentPath, message);
      co_await appending;
    }
  }
  if (answered) {
    const QList<qint64> uids{answered->uid};
    auto flagging = remote.setFlag(answered->mailbox, uids, MailFlag::answered, true);
    co_await flagging;
  }
}

} // namespace

MailSender::MailSender(Services services) : m_services(std::move(services)) {}

BuiltMessage MailSender::build(const OutgoingMessage &message) {
  // Fills in the attachments' bytes, so attachment.data can be dereferenced below without a check.
  const OutgoingMessage loaded = withAttachmentData(message);
  MimeDraft draft;
  draft.from = headerAddress(loaded.account.sender());
  draft.to = headerAddresses(loaded.to);
  draft.cc = headerAddresses(loaded.cc);
  draft.bcc = headerAddresses(loaded.bcc);
  draft.subject = singleLineHeaderText(loaded.subject);
  draft.text = loaded.body;
  draft.messageId = loaded.messageId;
  for (const OutgoingAttachment &attachment : loaded.attachments)
    draft.attachments.append(
        MimeAttachment{singleLineHeaderText(attachment.name), attachment.mediaType.toLatin1(), *attachment.data});
  // An answered message without a Message-ID gives the reply no threading headers at all.
  if (loaded.replyTo && loaded.replyTo->summary.messageId) {
    const QString messageId = *loaded.replyTo->summary.messageId;
    draft.inReplyTo = messageId;
    const QString references = loaded.replyTo->summary.signalHeaders.value(QStringLiteral("references")).trimmed();
    // The answered message's own chain with its id at the end: references "a b" and id "c" give "a
    // b c". With no references the leading space is trimmed and "c" remains.
    draft.references = (references + u' ' + messageId).trimmed();
  }
  return buildMimeMessage(draft);
}

QCoro::Task<BuiltMessage> MailSender::buildOffLoop(OutgoingMessage message) {
  // Carries either the result or the exception back from the worker. QtConcurrent passes on only
  // QException types as they are, so the pointer keeps the original type for the caller's
  // handlers.
  struct Built {
    BuiltMessage message;
    std::exception_ptr error;
  };
  // Thousands of recipients take the builder longer than a frame.
  auto building = QtConcurrent::run([message = std::move(message)]() -> Built {
    try {
      return {build(message), nullptr};
    } catch (...) {
      return {{}, std::current_exception()};
    }
  });
  Built built = co_await building;
  if (built.error) std::rethrow_exception(built.error);
  co_return std::move(built.message);
}

QCoro::Task<QStringList> MailSender::send(OutgoingMessage message) {
  // Comes first, so that a bad address stops the send before anything is built or a connection is
  // opened.
  checkAddresses(message);
  auto building = buildOffLoop(message);
  BuiltMessage built = co_await building;
  // Stays empty on the relay path, which reports no refusals for single recipients.
  QStringList refused;
  if (message.account.mailViaRelay()) {
    auto sending = sendViaRelay(message, built);
    co_await sending;
  } else {
    auto sending = sendOverSmtp(message, built);
    refused = co_await sending;
  }

  // The server has the message: nothing below may fail the send, or "Повторить"
  // would send it a second time.
  Analytics::event(QStringLiteral("mail_sent"),
                   {{QStringLiteral("kind"), message.replyTo ? QStringLiteral("reply") : QStringLiteral("new")},
                    {QStringLiteral("attachments"), int(message.attachments.size())}});
  // Has its own try block, apart from the one below: when recording fails, the Sent copy and the
  // answered flag are still attempted.
  try {
    auto recording =
        m_services.recordSentTo(message.recipients(), QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs()));
    co_await recording;
    m_services.resetKnownCorrespondents();
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "recipients of a sent message not recorded:" << error.what();
  }
  try {
    auto after = afterSend(message, built);
    co_await after;
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "Sent copy or answered flag failed:" << error.what();
  }
  co_return refused;
}

// False lets OutboxController::retry send again, so a failed search must not look like false.
// Errors are therefore passed on, and retry takes them as not knowing.
QCoro::Task<bool> MailSender::wasDelivered(OutgoingMessage message) {
  if (message.messageId.isEmpty()) co_return false;
  // A provider that files sent mail itself has it in Sent; so has our own
  // copy from an earlier attempt's after-send step.
  auto looking = m_services.sentFolder(message.account.id);
  const std::optional<MailFolder> sent = co_await looking;
  if (!sent) co_return false;
  auto searching =
      m_services.gateway->use(message.account, [path = sent->path, messageId = message.messageId](MailRemote &remote) {
        return sentHolds(remote, path, messageId);
      });
  co_return co_await searching;
}

QCoro::Task<QStringList> MailSender::sendOverSmtp(OutgoingMessage message, BuiltMessage built) {
  auto credentialsFor = m_services.credentialsFor(message.account);
  MailCredentialsPtr credentials = co_await credentialsFor;
  auto connecting = m_services.connectSmtp(message.account.smtp, credentials);
  std::shared_ptr<SmtpClient> client = co_await connecting;
  // Held back instead of thrown at once, so that the QUIT below is started after a failed send as
  // well as after a good one.
  std::exception_ptr failure;
  QStringList refused;
  try {
    auto sending = client->send(message.account.email, envelopeRecipients(message), built.bytesWithoutBcc);
    for (const SmtpRefusal &refusal : co_await sending) refused.append(refusal.recipient);
  } catch (const SmtpDeliveryUnknown &unknown) {
    // What went out is known by its id: a retry looks for it and sends the same one.
    failure = std::make_exception_ptr(SmtpDeliveryUnknown(unknown.message(), built.messageId));
  } catch (...) {
    failure = std::current_exception();
  }
  // Not awaited: a server that hangs on QUIT does not hold up the send.
  runDetached(logSmtp(), "smtp quit", [client] { return quitQuietly(client); });
  if (failure) std::rethrow_exception(failure);
  co_return refused;
}

// The difference between none and false matters to the outbox: false means Sent was searched
// without a find and the message is scheduled again, while none leaves the decision to the user.
QCoro::Task<std::optional<bool>> MailSender::foundInSent(OutgoingMessage message) {
  if (message.messageId.isEmpty()) co_return std::nullopt;
  try {
    auto finding = m_services.sentFolder(message.account.id);
    const std::optional<MailFolder> sent = co_await finding;
    if (!sent) co_return std::nullopt;
    auto looking = m_services.gateway->use(message.account,
                                           [path = sent->path, messageId = message.messageId](MailRemote &remote) {
                                             return sentHolds(remote, path, messageId);
                                           });
    co_return co_await looking;
  } catch (const std::exception &error) {
    qCWarning(logSmtp) << "Sent not searched for an interrupted message:" << error.what();
  }
  co_return std::nullopt;
}

// Takes references, so the caller must keep both objects alive until the task ends; send does so
// by awaiting it at once.
QCoro::Task<> MailSender::sendViaRelay(const OutgoingMessage &message, const BuiltMessage &built) {
  // The relay gets every recipient separately, so the Bcc line stays at home.
  RelaySendRequest request{built.bytesWithoutBcc, envelopeRecipients(message)};
  try {
    auto sending = m_services.sendViaRelay(message.account.id, std::move(request));
    co_await sending;
  } catch (const RelayError &error) {
    // Only a refused mailbox login is turned into the exception that direct mail access uses;
    // other relay errors go on unchanged.
    if (error.error() != u"mail_auth_failed") throw;
    const QString text = error.message().value_or(QString());
    throw MailAuthException(text.isEmpty() ? QStringLiteral("Ящик не принял вход") : text);
  }
}

QCoro::Task<> MailSender::afterSend(OutgoingMessage message, BuiltMessage built) {
  // Stays empty when the provider files the mail itself or the account has no Sent folder;
  // copyAndMark then skips the copy along with its delay.
  std::optional<QString> sentPath;
  // Gmail files sent mail in Sent itself; a copy of ours would be a duplicate.
  if (!message.account.provider.storesSentMail()) {
    auto looking = m_services.sentFolder(message.account.id);
    if (const std::optional<MailFolder> sent = co_await looking) sentPath = sent->path;
  }
  std::optional<MessageRef> answered;
  if (message.replyTo) {
    // A reply written from another account answers a message this connection cannot reach.
    if (message.replyTo->ref.accountId == message.account.id)
      answered = message.replyTo->ref;
    else
      qCInfo(logSmtp) << "answered message belongs to another account; not flagged";
  }
  // With nothing to file or flag the gateway is not used at all.
  if (!sentPath && !answered) co_return;
  // Everything is captured by value, since the gateway may run the operation more than once. The
  // copy is made from the full bytes and not from bytesWithoutBcc, so Sent still shows who got a
  // blind copy.
  MailGateway::Operation operation = [clock = m_services.clock, sentPath, bytes = built.bytes,
                                      messageId = built.messageId, answered](MailRemote &remote) {
    return copyAndMark(remote, clock, sentPath, bytes, messageId, answered);
  };
  auto running = m_services.gateway->run(message.account, std::move(operation));
  co_await running;
}

} // namespace olvik
