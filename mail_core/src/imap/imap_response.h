#pragma once

#include "mime/mime_header.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

namespace olvik {

// Typed IMAP server responses (RFC 3501 section 7) as the parser produces them.
// Plain values: copied freely, compared with ==, printable in test failures.

// One address of an ENVELOPE (RFC 3501 section 7.4.2). Group markers are not
// kept: a group's members appear as ordinary addresses.
struct ImapAddress {
  QString name;    // personal name, RFC 2047 decoded; empty when NIL
  QString mailbox; // local part
  QString host;    // domain

  // "mailbox@host", or the mailbox alone when the host is empty.
  QString address() const;
  bool operator==(const ImapAddress &) const = default;
};

struct ImapEnvelope {
  QByteArray date; // the Date header as sent; parse with parseMailDate()
  QString subject; // RFC 2047 decoded
  QList<ImapAddress> from;
  QList<ImapAddress> sender;
  QList<ImapAddress> replyTo;
  QList<ImapAddress> to;
  QList<ImapAddress> cc;
  QList<ImapAddress> bcc;
  QString inReplyTo;
  QString messageId;
  bool operator==(const ImapEnvelope &) const = default;
};

// A MIME parameter (of Content-Type or Content-Disposition) with its name
// lower-cased and its value decoded (RFC 2231 continuations and charsets,
// RFC 2047 encoded words).
using ImapBodyParameter = MimeParameter;

// One node of a BODYSTRUCTURE (RFC 3501 section 7.4.2, RFC 2045). A multipart
// has children; a message/rfc822 part has its envelope and exactly one child,
// the embedded message's body. Extension data the server left out stays empty.
struct ImapBodyPart {
  QByteArray type;    // lower-case, "multipart" for a multipart
  QByteArray subtype; // lower-case
  QList<ImapBodyParameter> parameters;
  QString id; // Content-ID as sent, angle brackets included
  QString description;
  QByteArray encoding;         // Content-Transfer-Encoding, lower-case
  std::optional<quint64> size; // octets as transferred (encoded)
  std::optional<quint64> lines;
  QByteArray md5;
  QByteArray disposition; // lower-case ("attachment", "inline"), empty when none
  QList<ImapBodyParameter> dispositionParameters;
  QStringList language;
  QString location;
  std::optional<ImapEnvelope> envelope; // message/rfc822 only
  QList<ImapBodyPart> children;
  // The body-section number to FETCH this part by ("1", "2.1"); empty for the
  // outermost multipart, which has none.
  QByteArray section;

  bool isMultipart() const { return type == "multipart"; }
  QString mediaType() const; // "type/subtype", lower-case
  bool isAttachment() const { return disposition == "attachment"; }
  // A Content-Type parameter by name (case-insensitive), or a null string.
  QString parameter(QByteArrayView name) const;
  QString dispositionParameter(QByteArrayView name) const;
  // The disposition's filename, else the Content-Type's name, else a null string.
  QString fileName() const;
  QString charset() const { return parameter("charset"); }
  // The part with that section number in this tree, or nullptr.
  const ImapBodyPart *find(QByteArrayView section) const;
  bool operator==(const ImapBodyPart &) const = default;
};

// One BODY[section]<origin> item of a FETCH response.
struct ImapBodySection {
  QByteArray section;             // as the server named it, e.g. "1.2", "", "HEADER.FIELDS (LIST-ID)"
  std::optional<quint32> origin;  // the <origin> of a partial fetch
  std::optional<QByteArray> data; // none when the server answered NIL
  bool operator==(const ImapBodySection &) const = default;
};

// The data items of one FETCH response (RFC 3501 section 7.4.2); an item the
// server did not send is none / empty.
// What the parser does with a response whose literals go beyond the budget of
// the command it answers: fail the connection, or cut the literals to fit.
enum class ImapOverBudget { fail, cut };

struct ImapFetchData {
  quint32 sequence = 0;
  std::optional<quint32> uid;
  std::optional<QList<QByteArray>> flags; // as sent, e.g. "\\Seen", "$Forwarded"
  QByteArray internalDate;                // as sent, e.g. "17-Jul-1996 02:44:25 -0700"
  std::optional<quint64> rfc822Size;
  std::optional<ImapEnvelope> envelope;
  std::optional<ImapBodyPart> bodyStructure; // BODYSTRUCTURE or BODY
  QList<ImapBodySection> sections;
  std::optional<QStringList> gmailLabels; // X-GM-LABELS, decoded from modified UTF-7
  QByteArray gmailThreadId;               // X-GM-THRID, decimal text (64-bit)
  std::optional<quint64> modSeq;
  // Some literal of this answer was cut short to keep within its command's
  // budget (ImapOverBudget::cut): the fields read from literals may be partial.
  bool literalsCut = false;

  // Whether the flags hold this one (flags compare case-insensitively).
  bool hasFlag(QByteArrayView flag) const;
  // The BODY[section] item of that exact section text (case-insensitive), or nullptr.
  const ImapBodySection *section(QByteArrayView name) const;
  // The content of BODY[section], or none when absent or NIL.
  std::optional<QByteArray> sectionData(QByteArrayView name) const;
  // The first BODY[HEADER.FIELDS …] item's content, or none.
  std::optional<QByteArray> headerFields() const;
  // INTERNALDATE as a date-time, or an invalid one.
  QDateTime internalDateTime() const;
  bool operator==(const ImapFetchData &) const = default;
};

// A bracketed response code (RFC 3501 section 7.1): the upper-cased name and
// the raw text of its arguments; typed readers for the codes the client uses.
struct ImapResponseCode {
  QByteArray name;      // e.g. "UIDVALIDITY", "APPENDUID", "AUTHENTICATIONFAILED"
  QByteArray arguments; // raw, e.g. "38505 3955"

  bool isEmpty() const { return name.isEmpty(); }
  std::optional<quint32> number() const; // UIDVALIDITY, UIDNEXT, UNSEEN, HIGHESTMODSEQ (low 32 bits)
  bool operator==(const ImapResponseCode &) const = default;
};

// COPYUID (RFC 4315): the UID validity of the target and the source and
// target UIDs, pairwise.
struct ImapCopyUid {
  quint32 uidValidity = 0;
  QList<quint32> sourceUids;
  QList<quint32> targetUids;
  bool operator==(const ImapCopyUid &) const = default;
};

// APPENDUID (RFC 4315).
struct ImapAppendUid {
  quint32 uidValidity = 0;
  QList<quint32> uids;
  bool operator==(const ImapAppendUid &) const = default;
};

struct ImapListEntry {
  QList<QByteArray> attributes;                      // as sent, e.g. "\\HasNoChildren", "\\Sent"
  QString delimiter;                                 // empty when the server sent NIL (a flat namespace)
  QString path;                                      // raw, as commands use it
  bool hasAttribute(QByteArrayView attribute) const; // case-insensitive
  bool operator==(const ImapListEntry &) const = default;
};

// The figures of a STATUS answer (RFC 3501 section 7.2.4), by item name upper-cased.
struct ImapMailboxStatus {
  QString path;
  QList<std::pair<QByteArray, quint64>> items;

  std::optional<quint64> item(QByteArrayView name) const;
  bool operator==(const ImapMailboxStatus &) const = default;
};

struct ImapResponse {
  enum class Kind {
    Tagged,       // tag OK/NO/BAD
    Continuation, // "+ text"
    Status,       // untagged OK/NO/BAD/PREAUTH/BYE
    Capability,
    List, // LIST or LSUB
    Flags,
    Exists,
    Recent,
    Expunge,
    Fetch,
    Search,
    MailboxStatus, // STATUS data of one folder
    Other,         // an untagged response the client does not use (kept raw)
  };
  enum class Status { None, Ok, No, Bad, PreAuth, Bye };

  Kind kind = Kind::Other;
  QByteArray tag;               // Tagged only
  Status status = Status::None; // Tagged and Status
  ImapResponseCode code;        // Tagged and Status
  QString text;                 // human-readable text; Continuation: its text (base64 for SASL)
  quint32 number = 0;           // Exists, Recent, Expunge; Fetch: the sequence number
  QList<QByteArray> atoms;      // Capability: names (upper-cased); Flags: flags; Other: the keyword
  QList<quint32> numbers;       // Search: the UIDs or sequence numbers
  std::optional<ImapListEntry> list;
  std::optional<ImapFetchData> fetch;
  std::optional<ImapMailboxStatus> mailboxStatus;

  bool operator==(const ImapResponse &) const = default;
};

// Parses the arguments of a COPYUID / APPENDUID code; none when malformed.
std::optional<ImapCopyUid> parseCopyUid(const ImapResponseCode &code);
std::optional<ImapAppendUid> parseAppendUid(const ImapResponseCode &code);

// Printers for test failures.
std::ostream &operator<<(std::ostream &os, const ImapResponse &response);
void PrintTo(const ImapResponse &response, std::ostream *os);
void PrintTo(const ImapFetchData &fetch, std::ostream *os);
void PrintTo(const ImapBodyPart &part, std::ostream *os);

} // namespace olvik
