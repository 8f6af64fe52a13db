/*
 * Turns an IMAP FETCH answer into a list entry, hands that entry to the classifier and moves it to
 * and from JSON. fromMimeMessage asks the ENVELOPE first and falls back to HeaderFields, a small
 * parser of the fetched header block. It derives the thread key from the ids before they are
 * trimmed or shortened, and shortens texts last, when the answer's literals were cut. toJson and
 * fromJson mirror each other field by field, so a field added to one belongs in the other as well.
 */
#include "summary/mail_summary.h"

#include "mime/mime_header.h"

#include <QRegularExpression>

#include <algorithm>

namespace olvik {

namespace {

MailContact contactOf(const ImapAddress &address) { return MailContact::fromAddress(address.address(), address.name); }

// The choice is made for the whole list and the two sources are never merged: one envelope address
// is enough to ignore the header's addresses.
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

std::optional<QString> trimmedOrNone(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  return nonEmpty(text->trimmed());
}

// The fetched header fields: RFC 5322 fields unfolded, values as sent. A
// summary reads a handful of short fields per message, so this stays a plain
// line split rather than a whole MIME parse.
QString decodeField(const QByteArray &raw) {
  // Most fields are plain ASCII without encoded words: no decoder needed.
  const bool plain =
      !raw.contains("=?") && std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; });
  return plain ? QString::fromLatin1(raw) : decodeHeaderText(raw);
}

// Splits a header block into fields and keeps the values as raw bytes, decoding them only on
// request. Address lists are parsed from the raw bytes, so a comma hidden in an encoded word
// cannot pass for a separator between addresses.
class HeaderFields {
public:
  explicit HeaderFields(const QByteArray &block) {
    for (const QByteArray &line : block.split('\n')) {
      QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
      // An empty line is skipped and does not end the parse, so fields after it are still read.
      if (text.isEmpty()) continue;
      // A folded line is joined to the field before it with its leading blank kept, so "a"
      // followed by " b" reads "a b". With no field before it, the line is tried as a field of its
      // own.
      if ((text.startsWith(' ') || text.startsWith('\t')) && !m_fields.isEmpty()) {
        m_fields.last().second += text;
        continue;
      }
      const qsizetype colon = text.indexOf(':');
      // Drops lines without a colon or with nothing before it. Only the first colon splits, so
      // "Subject: a: b" keeps "a: b" as its value.
      if (colon <= 0) continue;
      m_fields.append({text.left(colon).trimmed().toLower(), text.mid(colon + 1)});
    }
  }

  // Every field in order: lower-case name, decoded value.
  QList<std::pair<QString, QString>> decoded() const {
    QList<std::pair<QString, QString>> out;
    for (const auto &[name, raw] : m_fields) out.append({QString::fromLatin1(name), decodeField(raw.trimmed())});
    return out;
  }
  // The first field of that lower-case name, raw; empty when absent.
  QByteArray raw(QByteArrayView name) const {
    // The comparison is exact: names were lower-cased when stored, so the caller must pass lower
    // case.
    for (const auto &[fieldName, value] : m_fields)
      if (fieldName == name) return value.trimmed();
    return {};
  }
  QString text(QByteArrayView name) const { return decodeField(raw(name)); }
  QList<MailAddress> addresses(QByteArrayView name) const { return parseAddressList(raw(name)); }

private:
  QList<std::pair<QByteArray, QByteArray>> m_fields;
};

// The longest text a summary keeps of a field of an answer that was cut:
// the cut field ends mid-way anyway, and a list has no use for more.
constexpr qsizetype kCutFieldLength = 1000;

// Cut text ends in "…", so the list shows it was cut.
QString cutField(const QString &text) {
  // Lengths are in UTF-16 units. A text of 1500 becomes 1000 units and the "…", 1001 in all; when
  // unit 999 (from 0) is a high surrogate, 999 units and the "…" remain.
  if (text.size() <= kCutFieldLength) return text;
  qsizetype end = kCutFieldLength;
  if (text.at(end - 1).isHighSurrogate()) --end; // never split a character
  return text.left(end) + QChar(0x2026);
}

void cutContact(MailContact &contact) {
  contact.email = cutField(contact.email);
  if (contact.name) contact.name = cutField(*contact.name);
}

// Holds every text of a summary whose answer lost bytes to the budget to a
// sane length.
void cutFields(MailSummary &summary) {
  // The flag is set even when no field turns out longer than the limit, since bytes were lost
  // either way. The preview comes from the caller and keeps its length.
  summary.cut = true;
  summary.subject = cutField(summary.subject);
  for (std::optional<QString> *id : {&summary.messageId, &summary.inReplyTo, &summary.threadId})
    if (*id) *id = cutField(**id);
  cutContact(summary.from);
  for (QList<MailContact> *list : {&summary.to, &summary.cc})
    for (MailContact &contact : *list) cutContact(contact);
  if (summary.replyTo) cutContact(*summary.replyTo);
  // Iterating a QMap this way gives references to its values, so they change in place and the
  // header names stay as they are.
  for (QString &value : summary.signalHeaders) value = cutField(value);
  for (QString &label : summary.labels) label = cutField(label);
}

// Walks the body tree depth first and stops at the first hit. The root is tested too, so a message
// that consists of a single attachment counts.
bool anyAttachment(const ImapBodyPart &part) {
  if (part.isAttachment()) return true;
  return std::any_of(part.children.cbegin(), part.children.cend(), anyAttachment);
}

} // namespace

MailSummary MailSummary::fromMimeMessage(const ImapFetchData &message, const QString &preview) {
  // The fetched header fields, parsed as a message of headers only.
  const HeaderFields headers(message.headerFields().value_or(QByteArray()));
  // Stands in for a missing ENVELOPE: its empty fields send the look-ups below to the header
  // fields without a null check at each one.
  static const ImapEnvelope kNoEnvelope;
  const ImapEnvelope &envelope = message.envelope ? *message.envelope : kNoEnvelope;

  MailSummary summary;
  if (!envelope.from.isEmpty())
    summary.from = contactOf(envelope.from.first());
  else if (const QList<MailAddress> from = headers.addresses("from"); !from.isEmpty())
    summary.from = MailContact::fromAddress(from.first());

  // The untrimmed ids are kept for threadKey, which picks a single id out of them itself; the
  // summary stores trimmed copies, or none when only blanks were there.
  const std::optional<QString> rawMessageId = firstNonEmpty(envelope.messageId, headers.text("message-id"));
  const std::optional<QString> rawInReplyTo = firstNonEmpty(envelope.inReplyTo, headers.text("in-reply-to"));
  summary.messageId = trimmedOrNone(rawMessageId);
  summary.inReplyTo = trimmedOrNone(rawInReplyTo);

  // insert replaces an earlier value, so of a repeated field the last non-empty one stays here,
  // while look-ups by name take the first.
  for (const auto &[name, value] : headers.decoded())
    if (!value.isEmpty()) summary.signalHeaders.insert(name, value);

  summary.uid = message.uid.value_or(0);
  // All four parameters have the same type, so arguments in the wrong order would still compile:
  // In-Reply-To comes before Message-ID.
  summary.threadId = threadKey(
      message.gmailThreadId.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(message.gmailThreadId)),
      rawInReplyTo, rawMessageId, nonEmpty(headers.text("references")));
  summary.to = contactsOf(envelope.to, headers.addresses("to"));
  summary.cc = contactsOf(envelope.cc, headers.addresses("cc"));

  // Only the first envelope address is considered, and the header fields are not asked when there
  // is none.
  if (!envelope.replyTo.isEmpty()) {
    const ImapAddress &replyTo = envelope.replyTo.first();
    // Servers fill an absent Reply-To with the sender; that one tells nothing.
    const QString senderAddress = envelope.from.isEmpty() ? QString() : envelope.from.first().address();
    if (replyTo.address() != senderAddress) summary.replyTo = contactOf(replyTo);
  }

  summary.subject = (envelope.subject.isEmpty() ? headers.text("subject") : envelope.subject).trimmed();

  // Tried in order: the envelope's date, the server's internal date, the Date field, and at last
  // the current time. The date is thus always valid for toJson, but a message without any date
  // gets a different one each time its summary is built.
  QDateTime date = parseMailDate(envelope.date);
  if (!date.isValid()) date = message.internalDateTime();
  if (!date.isValid()) date = parseMailDate(headers.raw("date"));
  summary.date = date.isValid() ? date.toLocalTime() : QDateTime::currentDateTime();

  summary.seen = message.hasFlag("\\Seen");
  summary.flagged = message.hasFlag("\\Flagged");
  summary.answered = message.hasFlag("\\Answered");
  summary.hasAttachments = message.bodyStructure && anyAttachment(*message.bodyStructure);
  summary.size = qint64(message.rfc822Size.value_or(0));
  summary.labels = message.gmailLabels.value_or(QStringList());
  summary.preview = preview;
  // Must stay last: the thread key and the Reply-To comparison above need the whole values, and
  // fields set after this would escape the limit.
  if (message.literalsCut) cutFields(summary);
  return summary;
}

// Own addresses are found by exact match, which relies on contacts being lower-cased by
// MailContact::fromAddress. The recipient count is the plain sum of both lists: two in To and one
// in Cc give 3, even if an address stands in both.
MailSignals MailSummary::signals(bool inJunk, bool knownCorrespondent, const QSet<QString> &ownAddresses) const {
  const auto isOwn = [&](const MailContact &contact) { return ownAddresses.contains(contact.email); };
  const bool addressedToMe = std::any_of(to.cbegin(), to.cend(), isOwn) || std::any_of(cc.cbegin(), cc.cend(), isOwn);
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

// Optional fields without a value are left out rather than written as null. The date is written as
// milliseconds since the epoch, so it carries no time zone.
json::Json MailSummary::toJson() const {
  json::Json json = json::Json::object();
  json["uid"] = uid;
  if (messageId) json["messageId"] = json::utf8(*messageId);
  if (inReplyTo) json["inReplyTo"] = json::utf8(*inReplyTo);
  if (threadId) json["threadId"] = json::utf8(*threadId);
  json["from"] = from.toJson();
  json["to"] = contactsToJson(to);
  json["cc"] = contactsToJson(cc);
  if (replyTo) json["replyTo"] = replyTo->toJson();
  json["subject"] = json::utf8(subject);
  json["preview"] = json::utf8(preview);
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
  // fromMSecsSinceEpoch gives the instant in local time, the form the date field promises.
  summary.date = QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, "date"));
  summary.messageId = json::optionalString(json, "messageId");
  summary.inReplyTo = json::optionalString(json, "inReplyTo");
  summary.threadId = json::optionalString(json, "threadId");
  summary.to = contactsFromJson(json, "to");
  summary.cc = contactsFromJson(json, "cc");
  // An explicit null counts as absent; anything else must be a contact object.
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
    // Names are stored as they come, so their lower case depends on the writer.
    for (const auto &[name, value] : it->items())
      summary.signalHeaders.insert(QString::fromStdString(name), json::toQString(value, "signalHeaders"));
  }
  summary.labels = json::stringList(json, "labels");
  return summary;
}

namespace {

// Prefers the first id in angle brackets wherever it stands, else takes the first word: "<a@x>
// <b@x>" gives "<a@x>", and "a@x b@x" gives "a@x".
std::optional<QString> firstMessageId(const std::optional<QString> &value) {
  if (!value) return std::nullopt;
  static const QRegularExpression kBracketed(QStringLiteral("<[^>]+>"));
  if (const QRegularExpressionMatch match = kBracketed.match(*value); match.hasMatch()) return match.captured(0);
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  // Trimmed first, because a leading blank would make section 0 empty.
  const QString first = value->trimmed().section(kBlanks, 0, 0);
  if (first.isEmpty()) return std::nullopt;
  return first;
}

} // namespace

std::optional<QString> threadKey(const std::optional<QString> &gmailThreadId, const std::optional<QString> &inReplyTo,
                                 const std::optional<QString> &messageId, const std::optional<QString> &references) {
  // The prefix keeps Gmail's thread ids apart from keys made of message ids.
  if (gmailThreadId && !gmailThreadId->isEmpty()) return QStringLiteral("gm:") + *gmailThreadId;
  // References starts with the oldest message of a thread, so replies meet its first message: that
  // one has only its Message-ID "<a@x>" to offer, and a reply with References "<a@x> <b@x>" gets
  // the same key.
  for (const std::optional<QString> *value : {&references, &inReplyTo, &messageId})
    if (std::optional<QString> key = firstMessageId(*value)) return key;
  return std::nullopt;
}

} // namespace olvik
