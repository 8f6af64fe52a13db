#include "mail_summary.h"

#include <QRegularExpression>

#include <algorithm>

namespace olvik {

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
  summary.date = QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, "date"));
  summary.messageId = json::optionalString(json, "messageId");
  summary.inReplyTo = json::optionalString(json, "inReplyTo");
  summary.threadId = json::optionalString(json, "threadId");
  summary.to = contactsFromJson(json, "to");
  summary.cc = contactsFromJson(json, "cc");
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
    for (const auto &[name, value] : it->items())
      summary.signalHeaders.insert(QString::fromStdString(name), json::toQString(value, "signalHeaders"));
  }
  summary.labels = json::stringList(json, "labels");
  return summary;
}

namespace {

std::optional<QString> firstMessageId(const std::optional<QString> &value) {
  if (!value) return std::nullopt;
  static const QRegularExpression kBracketed(QStringLiteral("<[^>]+>"));
  if (const QRegularExpressionMatch match = kBracketed.match(*value); match.hasMatch()) return match.captured(0);
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  const QString first = value->trimmed().section(kBlanks, 0, 0);
  if (first.isEmpty()) return std::nullopt;
  return first;
}

} // namespace

std::optional<QString> threadKey(const std::optional<QString> &gmailThreadId, const std::optional<QString> &inReplyTo,
                                 const std::optional<QString> &messageId, const std::optional<QString> &references) {
  if (gmailThreadId && !gmailThreadId->isEmpty()) return QStringLiteral("gm:") + *gmailThreadId;
  for (const std::optional<QString> *value : {&references, &inReplyTo, &messageId})
    if (std::optional<QString> key = firstMessageId(*value)) return key;
  return std::nullopt;
}

} // namespace olvik
