#pragma once

#include "mime/mime_header.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// One header field: the name as sent and the value unfolded and RFC 2047 decoded.
struct MimeHeader {
  QByteArray name;
  QString value;
  bool operator==(const MimeHeader &) const = default;
};

// One leaf part of a parsed message, its transfer encoding removed.
struct MimePart {
  QByteArray section;                    // the IMAP body-section number ("1", "2.1")
  QByteArray mediaType;                  // "type/subtype", lower-case
  QString charset;                       // the charset parameter, or empty
  QByteArray encoding;                   // Content-Transfer-Encoding, lower-case, or empty
  QString contentId;                     // Content-ID without the angle brackets, or empty
  QByteArray disposition;                // "attachment", "inline" or empty
  QString fileName;                      // disposition filename, else Content-Type name; decoded
  std::optional<qint64> dispositionSize; // the disposition's size parameter
  bool isAttachment = false;             // as GMime counts it (disposition attachment)
  QByteArray content;                    // decoded bytes
  bool operator==(const MimePart &) const = default;
};

// A whole RFC 5322 message parsed with GMime into plain Qt values: headers,
// addresses, the first text/plain and text/html bodies as text, every leaf
// part with its decoded content. Immutable after parse(); any thread.
class MimeMessage {
public:
  // Parses a message; never fails: what GMime cannot make sense of ends up as
  // a single text part or as nothing.
  static MimeMessage parse(QByteArray raw);

  const QList<MimeHeader> &headers() const { return m_headers; }
  // The first header field of that name (case-insensitive), or a null string.
  QString header(QByteArrayView name) const;

  const QString &subject() const { return m_subject; }
  const QList<MailAddress> &from() const { return m_from; }
  const QList<MailAddress> &to() const { return m_to; }
  const QList<MailAddress> &cc() const { return m_cc; }
  const QList<MailAddress> &bcc() const { return m_bcc; }
  const QList<MailAddress> &replyTo() const { return m_replyTo; }
  const QString &messageId() const { return m_messageId; } // as sent, trimmed
  const QString &inReplyTo() const { return m_inReplyTo; }
  const QString &references() const { return m_references; }
  const QDateTime &date() const { return m_date; } // invalid when missing

  // The first non-attachment text/plain and text/html bodies, charset-decoded.
  const std::optional<QString> &plainText() const { return m_plain; }
  const std::optional<QString> &htmlText() const { return m_html; }

  // Every leaf part in depth-first order (message/rfc822 parts included as one leaf).
  const QList<MimePart> &parts() const { return m_parts; }
  QList<MimePart> attachments() const;
  // The part whose Content-ID (angle brackets ignored) is cid, or nullptr.
  const MimePart *partByContentId(QStringView cid) const;

private:
  friend class MimeMessageReader;
  QList<MimeHeader> m_headers;
  QString m_subject;
  QList<MailAddress> m_from, m_to, m_cc, m_bcc, m_replyTo;
  QString m_messageId, m_inReplyTo, m_references;
  QDateTime m_date;
  std::optional<QString> m_plain, m_html;
  QList<MimePart> m_parts;
};

} // namespace olvik
