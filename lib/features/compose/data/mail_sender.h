#pragma once

#include "account/mail_credentials.h"
#include "account/server_endpoint.h"
#include "features/compose/data/outbox_controller.h"
#include "mime/mime_builder.h"
#include "relay/relay_send_request.h"
#include "remote/mail_remote.h"
#include "shared/domain/mail_folder.h"
#include "smtp/smtp_client.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class MailGateway;

// Sends one outgoing message: builds it, hands it to the account's SMTP server
// (without its Bcc line; every recipient in the envelope) or to the relay for a
// relay-held account, records the recipients as contacts, then stores a copy
// in Sent where the provider does not (after 2 s, unless the server already
// has it) and marks the answered message \Answered. The message is built off
// the event loop; recipients the server refuses are given back. Only what happens before
// the server has the message can fail the send: every later failure is logged
// and swallowed, so a retry never sends a message twice. Stateless apart from
// its services; event-loop thread.
class MailSender final : public OutgoingSender {
public:
  struct Services {
    std::function<QCoro::Task<MailCredentialsPtr>(EmailAccount)> credentialsFor;
    std::function<QCoro::Task<std::unique_ptr<SmtpClient>>(ServerEndpoint, MailCredentialsPtr)> connectSmtp;
    // RelayClient.sendMail inside RelayRegistrar.withSecret.
    std::function<QCoro::Task<>(QString accountId, RelaySendRequest)> sendViaRelay;
    std::function<QCoro::Task<>(QList<MailContact>, QDateTime)> recordSentTo;
    std::function<QCoro::Task<std::optional<MailFolder>>(QString accountId)> sentFolder;
    std::function<void()> resetKnownCorrespondents;
    MailGateway *gateway = nullptr;
    Clock *clock = &Clock::system();
  };

  // How long the copy to Sent waits for a server that files sent mail itself.
  static constexpr std::chrono::milliseconds kSentCopyDelay{2'000};

  explicit MailSender(Services services);

  QCoro::Task<QStringList> send(OutgoingMessage message) override;
  // Looks for the message's Message-ID in the account's Sent folder on the
  // server before a retry sends it again; false without a Sent folder, throws
  // when the folder cannot be searched.
  QCoro::Task<bool> wasDelivered(OutgoingMessage message) override;
  // The same look for a message cut off by a crash, at start: none when there
  // is no Sent folder or it cannot be searched now.
  QCoro::Task<std::optional<bool>> foundInSent(OutgoingMessage message) override;

  // The MIME message for `message` (attachments read when not read yet).
  // Throws OutgoingMessageError for an unreadable attachment.
  static BuiltMessage build(const OutgoingMessage &message);

private:
  // build() on a worker thread.
  static QCoro::Task<BuiltMessage> buildOffLoop(OutgoingMessage message);
  QCoro::Task<QStringList> sendOverSmtp(OutgoingMessage message, BuiltMessage built);
  QCoro::Task<> sendViaRelay(const OutgoingMessage &message, const BuiltMessage &built);
  QCoro::Task<> afterSend(OutgoingMessage message, BuiltMessage built);

  Services m_services;
};

} // namespace olvik
