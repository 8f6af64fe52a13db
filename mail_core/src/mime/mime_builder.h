#pragma once

#include "mime/mime_header.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace olvik {

struct MimeAttachment {
  QString fileName;
  QByteArray mediaType; // "type/subtype"
  QByteArray data;
};

// What an outgoing message is made of.
struct MimeDraft {
  MailAddress from;
  QList<MailAddress> to, cc, bcc;
  QString subject;
  QString text; // the text/plain body
  QList<MimeAttachment> attachments;
  QString inReplyTo;  // a Message-ID with its angle brackets, or empty
  QString references; // Message-IDs separated by blanks, or empty
  QDateTime date;     // invalid: now
  QString messageId;  // "<…@domain>" to write as Message-Id, or empty for a new one
};

struct BuiltMessage {
  QByteArray bytes;           // the whole message (with Bcc when there are Bcc recipients), CRLF line ends
  QByteArray bytesWithoutBcc; // what goes over SMTP
  QString messageId;          // "<…@domain>" as written in Message-Id
};

// Builds a message with GMime: headers RFC 2047 encoded where needed, a
// text/plain UTF-8 body (quoted-printable when it needs encoding), with
// attachments a multipart/mixed whose attachment parts are base64 with name,
// filename and size, Date, MIME-Version and a Message-Id (the draft's, else a
// generated one whose host is the From domain). Throws std::invalid_argument when an address, header
// value, attachment name or media type holds CR, LF or NUL.
BuiltMessage buildMimeMessage(const MimeDraft &draft);

// A new unique Message-ID, "<…@domain>", whose host is the domain of
// `fromAddress` ("localhost" when it has none).
QString newMessageId(const QString &fromAddress);

} // namespace olvik
