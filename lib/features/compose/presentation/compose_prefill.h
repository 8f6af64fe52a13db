#pragma once

#include "features/compose/domain/compose_request.h"

#include <QList>
#include <QString>

namespace olvik {

// What the compose screen shows when it opens: the recipients, subject, body
// and attachments that a compose request and the sending account give.
struct ComposeFill {
  QList<MailContact> to, cc, bcc;
  QString subject;
  QString body;
  QList<OutgoingAttachment> attachments;

  bool operator==(const ComposeFill &) const = default;
};

// The pure parts of filling the compose screen. Any thread.

// The subject unchanged when it already starts, ignoring case, with blanks,
// `prefix`, blanks and a colon; else "<prefix>: <subject>".
QString prefixedSubject(const QString &prefix, const QString &subject);

// The account's signature under two line breaks; empty without a signature.
QString signatureBlock(const EmailAccount &account);

// The media type of a file by its lower-cased extension ("application/octet-stream" when unknown).
QString guessMediaType(const QString &fileName);

// The screen's contents for `request` sent from `account`: a restored message
// as it was; otherwise the request's own values with the signature, and for a
// reply or forward the recipients, subject and quote taken from the source.
ComposeFill prefill(const ComposeRequest &request, const EmailAccount &account);

} // namespace olvik
