#pragma once

#include "classification/mail_signals.h"
#include "imap/imap_response.h"
#include "summary/mail_contact.h"
#include "util/json_fields.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace olvik {

// One message as lists need it: what the message list, the classifier and the
// cache know of a message without its body. Built from an IMAP FETCH answer or
// read from the wire (JSON). A plain value; any thread.
struct MailSummary {
  qint64 uid = 0;
  std::optional<QString> messageId;
  std::optional<QString> inReplyTo;
  std::optional<QString> threadId;
  MailContact from;
  QList<MailContact> to;
  QList<MailContact> cc;
  std::optional<MailContact> replyTo; // none when it names the sender's own address
  QString subject;
  QString preview;
  QDateTime date; // local time
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  bool hasAttachments = false;
  qint64 size = 0;
  QMap<QString, QString> signalHeaders; // lower-case header name → value
  QStringList labels;                   // Gmail labels
  // The server's answer outgrew what a summary may take: its fields were cut
  // to a sane length (a cut one ends in "…"). Not part of the wire form.
  bool cut = false;

  // A summary of a message fetched with summaryFetchSpec: the ENVELOPE first,
  // the fetched header fields where the envelope lacks a value; cut (see
  // `cut`) when the answer's literals were.
  static MailSummary fromMimeMessage(const ImapFetchData &message, const QString &preview);

  // What the classifier needs of this message; ownAddresses are the account's
  // own lower-case addresses.
  MailSignals signals(bool inJunk, bool knownCorrespondent, const QSet<QString> &ownAddresses) const;

  json::Json toJson() const;
  // Requires "uid", "from" and "date"; everything else falls back to empty values.
  static MailSummary fromJson(const json::Json &json);

  bool operator==(const MailSummary &) const = default;
};

// The key that groups a message with its thread: Gmail's thread id when known,
// else the first message id of References, In-Reply-To or Message-ID.
std::optional<QString> threadKey(const std::optional<QString> &gmailThreadId, const std::optional<QString> &inReplyTo,
                                 const std::optional<QString> &messageId, const std::optional<QString> &references);

} // namespace olvik
