#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/message_item.h"
#include "summary/mail_contact.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <stdexcept>

namespace olvik {

// One file to attach to an outgoing message. The outbox reads the file once,
// when the message is scheduled, and from then on sends `data`, so a file that
// changes or goes away during the countdown changes nothing. A plain value; any
// thread.
struct OutgoingAttachment {
  QString file;      // local path
  QString name;      // written into the MIME part and shown on the chip
  QString mediaType; // "type/subtype"
  qint64 size = 0;
  // The file's bytes once read; none before.
  std::optional<QByteArray> data = std::nullopt;

  bool operator==(const OutgoingAttachment &) const = default;
};

// One message to send: the account it goes from, its recipients, the subject and
// the plain-text body as sent (signature and quote already in it), its
// attachments in order, and the cached message it answers (none for new mail
// and forwards). A plain value; any thread.
struct OutgoingMessage {
  EmailAccount account;
  QList<MailContact> to, cc, bcc;
  QString subject;
  QString body;
  QList<OutgoingAttachment> attachments;
  std::optional<MessageItem> replyTo = std::nullopt;
  // The Message-ID it goes out with ("<…@domain>"); the outbox fixes it before
  // the first attempt, so every later look for the message in Sent finds it.
  // Empty: a new one when it is built.
  QString messageId = {};

  // To, Cc and Bcc in that order.
  QList<MailContact> recipients() const { return to + cc + bcc; }

  bool operator==(const OutgoingMessage &) const = default;
};

// A message that cannot be sent as it stands: a refused address, an unreadable
// or too large attachment. The Russian text is shown to the user as it is.
class OutgoingMessageError : public std::runtime_error {
public:
  explicit OutgoingMessageError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// Attachments are held in memory from scheduling to sending; this is the most
// one message may carry in all.
inline constexpr qint64 kMaxAttachmentBytes = 25LL * 1024 * 1024;

// Whether `address` can go into an SMTP envelope and a header as it is: a
// printable local part and a domain of letters, digits and hyphens in dotted
// labels (or an address literal), with no blank, angle bracket, CR, LF or NUL.
bool isSendableAddress(const QString &address);

// Throws OutgoingMessageError naming the first recipient or sender address that
// is not sendable, or when there is no recipient at all.
void checkAddresses(const OutgoingMessage &message);

// Reads every attachment not read yet (blocking file reads: call it off the UI
// thread for large files). Throws OutgoingMessageError when a file cannot be
// read or the attachments exceed kMaxAttachmentBytes together.
OutgoingMessage withAttachmentData(OutgoingMessage message);

// A text for a one-line header (Subject, a display name): every run of CR, LF
// and other control characters becomes one blank, so nothing a user or a link
// typed can start a header line of its own.
QString singleLineHeaderText(const QString &text);

} // namespace olvik

Q_DECLARE_METATYPE(olvik::OutgoingMessage)
