/*
 * Condenses a fetched message into a flat summary, derives from it the input for mail
 * classification, and converts it to and from JSON. Building a summary draws on two sources, the
 * server's parsed envelope and the raw header fields; the envelope usually wins and the headers
 * fill gaps. The thread key is computed once, while building, and then travels with the summary
 * through JSON. The JSON writer and reader must agree on key names and on the date's unit, so a
 * field added to one needs its counterpart in the other.
 */
#include "mail_summary.h"

#include "mime/mime_header.h"
#include "mime/mime_message.h"

#include <QRegularExpression>

#include <algorithm>

namespace olvik {

namespace {

MailContact contactOf(const ImapAddress &address) { return MailContact::fromAddress(address.address(), address.name); }

// The choice is made for the list as a whole: one envelope address is enough for the headers to be
// ignored, and the two are not merged.
QList<MailContact> contactsOf(const QList<ImapAddress> &envelope, const QList<MailAddress> &headers) {
  QList<MailContact> contacts;
  if (!envelope.isEmpty()) {
    for (const ImapAddress &address : envelope) contacts.append(contactOf(address));
  } else {
    for (const MailAddress &address : headers) contacts.append(MailContact::fromAddress(address));
  }
  return contacts;
}

std::optional<QString> nonEmpty(const QString &text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> firstNonEmpty(const QString &preferred, const QString &fallback) {
  return preferred.isEmpty() ? nonEmpty(fallback) : preferred;
}

// Text that holds only blanks becomes none, so a stored id is not blank.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  return nonEmpty(text->trimmed());
}

// Walks the whole tree, including the body of an embedded message. Only the disposition decides,
// so an inline part or one with a name but no disposition does not count.
bool anyAttachment(const ImapBodyPart &part) {
  if (part.isAttachment()) return true;
  return std::any_of(part.children.cbegin(), part.children.cend(), anyAttachment);
}

} // namespace

MailSummary MailSummary::fromMimeMessage(const ImapFetchData &message, const QString &preview) {
  // The fetched header fields, parsed as a message of headers only.
  const MimeMessage headers = MimeMessage::parse(message.headerFields().value_or(QByteArray()));
  // An absent envelope becomes an empty one, so the emptiness tests below handle both cases alike.
  const ImapEnvelope envelope = message.envelope.value_or(ImapEnvelope());

  MailSummary summary;
  if (!envelope.from.isEmpty())
    summary.from = contactOf(envelope.from.first());
  else if (!headers.from().isEmpty())
    summary.from = MailContact::fromAddress(headers.from().first());

  // The untrimmed ids are kept in their own variables because threadKey() takes them too and does
  // its own extraction.
  const std::optional<QString> rawMessageId = firstNonEmpty(envelope.messageId, headers.header("message-id"));
  const std::optional<QString> rawInReplyTo = firstNonEmpty(envelope.inReplyTo, headers.header("in-reply-to"));
  summary.messageId = trimmedOrNone(rawMessageId);
  summary.inReplyTo = trimmedOrNone(rawInReplyTo);

  // Keys are lower-cased so that a lookup does not depend on how the sender wrote the header's
  // name. A header with an empty value leaves no entry.
  for (const MimeHeader &header : headers.headers())
    if (!header.value.isEmpty()) summary.signalHeaders.insert(QString::fromLatin1(header.name).toLower(), header.value);

  // IMAP UIDs start at 1, so 0 marks a message whose UID was not sent.
  summary.uid = message.uid.value_or(0);
  summary.threadId =
      threadKey(message.gmailThreadId.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(message.gmailThreadId)),
                rawInReplyTo, rawMessageId, nonEmpty(headers.header("references")));
  summary.to = contactsOf(envelope.to, headers.to());
  summary.cc = contactsOf(envelope.cc, headers.cc());

  // Only the first Reply-To address of the envelope is considered. The header fields are no
  // fallback here, so without an envelope replyTo stays unset.
  if (!envelope.replyTo.isEmpty()) {
    const ImapAddress &replyTo = envelope.replyTo.first();
    // Servers fill an absent Reply-To with the sender; that one tells nothing.
    const QString senderAddress = envelope.from.isEmpty() ? QString() : envelope.from.first().address();
    if (replyTo.address() != senderAddress) summary.replyTo = contactOf(replyTo);
  }

  summary.subject = (envelope.subject.isEmpty() ? headers.subject() : envelope.subject).trimmed();

  // Tried in order: the envelope's date, the server's arrival time, the Date header. If none can
  // be parsed the current time stands in, so the date is valid but differs from one call to the
  // next.
  QDateTime date = parseMailDate(envelope.date);
  if (!date.isValid()) date = message.internalDateTime();
  if (!date.isValid()) date = headers.date();
  summary.date = date.isValid() ? date.toLocalTime() : QDateTime::currentDateTime();

  // hasFlag() is false for flags that were not fetched, so these three cannot tell "not set" from
  // "not known".
  summary.seen = message.hasFlag("\\Seen");
  summary.flagged = message.hasFlag("\\Flagged");
  summary.answered = message.hasFlag("\\Answered");
  summary.hasAttachments = message.bodyStructure && anyAttachment(*message.bodyStructure);
  summary.size = qint64(message.rfc822Size.value_or(0));
  summary.labels = message.gmailLabels.value_or(QStringList());
  summary.preview = preview;
  return summary;
}

MailSignals MailSummary::signals(bool inJunk, bool knownCorrespondent, const QSet<QString> &ownAddresses) const {
  // Exact, case-sensitive comparison: ownAddresses must hold addresses in the same form as
  // MailContact::email.
  const auto isOwn = [&](const MailContact &contact) { return ownAddresses.contains(contact.email); };
  const bool addressedToMe = std::any_of(to.cbegin(), to.cend(), isOwn) || std::any_of(cc.cbegin(), cc.cend(), isOwn);
  // Designated initializers must follow the order in which Fields declares its members, so
  // reordering them breaks the build. recipientCount is the plain sum of To and Cc; an address in
  // both counts twice.
  return MailSignals(MailSignals::Fields{
      .sender = from.email,
      .subject = subject,
      .preview = preview,
      .headers = signalHeaders,
      .inJunk = inJunk,
      .labels = labels,
      .knownCorrespondent = knownCorrespondent,
      .addressedToMe = addressedToMe,
      .recipientCount = int(to.size() + cc.size()),
  });
}

json::Json MailSummary::toJson() const {
  // The variable may share the namespace's name because a name before "::" is looked up only among
  // namespaces, types and templates.
  json::Json json = json::Json::object();
  json["uid"] = uid;
  // Absent optional values leave their key out instead of writing null.
  if (messageId) json["messageId"] = json::utf8(*messageId);
  if (inReplyTo) json["inReplyTo"] = json::utf8(*inReplyTo);
  if (threadId) json["threadId"] = json::utf8(*threadId);
  json["from"] = from.toJson();
  json["to"] = contactsToJson(to);
  json["cc"] = contactsToJson(cc);
  if (replyTo) json["replyTo"] = replyTo->toJson();
  json["subject"] = json::utf8(subject);
  json["preview"] = json::utf8(preview);
  // Milliseconds since the epoch fix the instant but not the time zone; fromJson() turns them back
  // into local time.
  json["date"] = date.toMSecsSinceEpoch();
  json["seen"] = seen;
  json["flagged"] = flagged;
  json["answered"] = answered;
  json["hasAttachments"] = hasAttachments;
  json["size"] = size;
  json::Json headers = json::Json::object();
  for (auto it = signalHeaders.cbegin(); it != signalHeaders.cend(); ++it)
    headers[json::utf8(it.key())] = json::utf8(it.value());
  json["signalHeaders"] = std::move(headers);
  json["labels"] = json::stringListToJson(labels);
  return json;
}

MailSummary MailSummary::fromJson(const json::Json &json) {
  json::requireObject(json, "сводка письма");
  MailSummary summary;
  summary.uid = json::requiredInteger(json, "uid");
  summary.from = MailContact::fromJson(json::requiredField(json, "from"));
  summary.date = QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, "date"));
  summary.messageId = json::optionalString(json, "messageId");
  summary.inReplyTo = json::optionalString(json, "inReplyTo");
  summary.threadId = json::optionalString(json, "threadId");
  summary.to = contactsFromJson(json, "to");
  summary.cc = contactsFromJson(json, "cc");
  // A missing key and an explicit null both leave replyTo unset.
  if (const auto it = json.find("replyTo"); it != json.end() && !it->is_null())
    summary.replyTo = MailContact::fromJson(*it);
  summary.subject = json::stringOrEmpty(json, "subject");
  summary.preview = json::stringOrEmpty(json, "preview");
  summary.seen = json::isTrue(json, "seen");
  summary.flagged = json::isTrue(json, "flagged");
  summary.answered = json::isTrue(json, "answered");
  summary.hasAttachments = json::isTrue(json, "hasAttachments");
  summary.size = json::integerOr(json, "size", 0);
  if (const auto it = json.find("signalHeaders"); it != json.end() && !it->is_null()) {
    json::requireObject(*it, "signalHeaders");
    // Names are taken as stored, without lower-casing, so they rely on the writer having used
    // lower-case keys as toJson() does for a summary built from a message.
    for (const auto &[name, value] : it->items())
      summary.signalHeaders.insert(QString::fromStdString(name), json::toQString(value, "signalHeaders"));
  }
  summary.labels = json::stringList(json, "labels");
  return summary;
}

namespace {

// Prefers the first id in angle brackets and keeps the brackets: "x <a> <b>" gives "<a>". Without
// brackets the first word is taken, so "a b" gives "a", and blank text gives none.
std::optional<QString> firstMessageId(const std::optional<QString> &value) {
  if (!value) return std::nullopt;
  static const QRegularExpression kBracketed(QStringLiteral("<[^>]+>"));
  if (const QRegularExpressionMatch match = kBracketed.match(*value); match.hasMatch()) return match.captured(0);
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  // Trimming comes first because leading blanks would otherwise make field 0 empty.
  const QString first = value->trimmed().section(kBlanks, 0, 0);
  if (first.isEmpty()) return std::nullopt;
  return first;
}

} // namespace

// The parameters all have the same type and their order is not the order of preference, so a
// swapped argument compiles but changes the grouping.
std::optional<QString> threadKey(const std::optional<QString> &gmailThreadId, const std::optional<QString> &inReplyTo,
                                 const std::optional<QString> &messageId, const std::optional<QString> &references) {
  // The prefix keeps numeric thread ids apart from keys made of message ids.
  if (gmailThreadId && !gmailThreadId->isEmpty()) return QStringLiteral("gm:") + *gmailThreadId;
  // References lists the oldest ancestor first, so its first id names the thread's root. A reply
  // with References "<a> <b>" gets the key "<a>", and the root message, having neither References
  // nor In-Reply-To, gets the same key from its own id "<a>".
  for (const std::optional<QString> *value : {&references, &inReplyTo, &messageId})
    if (std::optional<QString> key = firstMessageId(*value)) return key;
  return std::nullopt;
}

} // namespace olvik
