/*
 * Converts outbox entries to and from one JSON document and replaces that document on disk as a
 * whole. Writing builds the full text in memory before it touches the disk. Reading parses the
 * full text, then builds the entries through the FromJson helpers, which mirror the toJson
 * overloads key by key, so both sides have to change together. An exception from one entry leaves
 * the whole read, so the caller gets the complete list or nothing. No state is kept between calls.
 */
#include "features/compose/data/outbox_file.h"

#include "util/json_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace olvik {

namespace {

using json::Json;

// Written into each document and compared on reading. Raising it makes files with the old number
// fail to read, so a change needs a reading path for them.
constexpr int kFormat = 1;

Json toJson(const OutgoingAttachment &attachment) {
  Json json = Json::object();
  json["file"] = attachment.file.toStdString();
  json["name"] = attachment.name.toStdString();
  json["mediaType"] = attachment.mediaType.toStdString();
  json["size"] = attachment.size;
  // JSON text must be valid UTF-8 and file bytes can be anything, hence base64: the bytes "abc"
  // become "YWJj". An attachment whose bytes were not read yet gets no "data" key, which keeps it
  // apart from an empty file, written as "".
  if (attachment.data) json["data"] = attachment.data->toBase64().toStdString();
  return json;
}

OutgoingAttachment attachmentFromJson(const Json &json) {
  json::requireObject(json, "attachment");
  OutgoingAttachment attachment{json::stringOrEmpty(json, "file"), json::requiredString(json, "name"),
                                json::requiredString(json, "mediaType"), json::integerOr(json, "size", 0)};
  if (auto data = json::optionalString(json, "data")) {
    // The default decoding skips characters outside the alphabet and would return altered bytes.
    // With the abort option such text gives no result, and the read fails instead of an attachment
    // being changed unnoticed.
    auto decoded = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("attachment data is not base64");
    attachment.data = *decoded;
  }
  return attachment;
}

Json toJson(const MessageItem &item) {
  Json json = Json::object();
  json["accountId"] = item.ref.accountId.toStdString();
  json["mailbox"] = item.ref.mailbox.toStdString();
  json["uid"] = item.ref.uid;
  json["role"] = item.role.wireName().toStdString();
  json["summary"] = item.summary.toJson();
  return json;
}

MessageItem messageItemFromJson(const Json &json) {
  json::requireObject(json, "replyTo");
  MessageItem item;
  item.ref = MessageRef{json::requiredString(json, "accountId"), json::requiredString(json, "mailbox"),
                        json::requiredInteger(json, "uid")};
  item.role = MailboxRole::parse(json::stringOrEmpty(json, "role"));
  item.summary = MailSummary::fromJson(json::requiredField(json, "summary"));
  return item;
}

// Neither the id nor the send time is written. A sent entry would be stored as "scheduled" and so
// be due again after a restart, so sent entries have to be left out before this point.
Json toJson(const OutboxEntry &entry) {
  const OutgoingMessage &message = entry.message;
  Json json = Json::object();
  json["status"] = entry.status == OutboxStatus::failed    ? "failed"
                   : entry.status == OutboxStatus::sending ? "sending"
                                                           : "scheduled";
  if (entry.error) json["error"] = entry.error->toStdString();
  if (entry.maybeSent) json["maybeSent"] = true;
  json["account"] = message.account.toJson();
  json["to"] = contactsToJson(message.to);
  json["cc"] = contactsToJson(message.cc);
  json["bcc"] = contactsToJson(message.bcc);
  json["subject"] = message.subject.toStdString();
  json["body"] = message.body.toStdString();
  Json attachments = Json::array();
  for (const OutgoingAttachment &attachment : message.attachments) attachments.push_back(toJson(attachment));
  json["attachments"] = std::move(attachments);
  if (message.replyTo) json["replyTo"] = toJson(*message.replyTo);
  if (!message.messageId.isEmpty()) json["messageId"] = message.messageId.toStdString();
  return json;
}

// The id stays 0 and the send time invalid until the caller sets them. A missing or unknown status
// reads as scheduled.
OutboxEntry entryFromJson(const Json &json) {
  json::requireObject(json, "entry");
  OutboxEntry entry;
  const QString status = json::stringOrEmpty(json, "status");
  entry.status = status == u"failed"    ? OutboxStatus::failed
                 : status == u"sending" ? OutboxStatus::sending
                                        : OutboxStatus::scheduled;
  // Both the error and the maybe-sent mark are kept only for a failed entry: a "scheduled" one
  // stored with "maybeSent": true comes back with false.
  if (entry.status == OutboxStatus::failed) entry.error = json::optionalString(json, "error");
  entry.maybeSent = entry.status == OutboxStatus::failed && json::isTrue(json, "maybeSent");
  OutgoingMessage &message = entry.message;
  message.account = EmailAccount::fromJson(json::requiredField(json, "account"));
  message.to = contactsFromJson(json, "to");
  message.cc = contactsFromJson(json, "cc");
  message.bcc = contactsFromJson(json, "bcc");
  message.subject = json::stringOrEmpty(json, "subject");
  message.body = json::stringOrEmpty(json, "body");
  if (const Json *attachments = json::optionalArray(json, "attachments"))
    for (const Json &attachment : *attachments) message.attachments.append(attachmentFromJson(attachment));
  // The key is tested first because indexing a const JSON object with a missing key is undefined.
  if (json.contains("replyTo")) message.replyTo = messageItemFromJson(json["replyTo"]);
  message.messageId = json::stringOrEmpty(json, "messageId");
  return entry;
}

} // namespace

void writeOutboxFile(const QString &path, const QList<OutboxEntry> &entries) {
  if (entries.isEmpty()) {
    removeOutboxFile(path);
    return;
  }
  Json list = Json::array();
  for (const OutboxEntry &entry : entries) list.push_back(toJson(entry));
  Json document = Json::object();
  document["format"] = kFormat;
  document["entries"] = std::move(list);
  // Serialisation ends before the file is opened, so an exception up to here leaves the previous
  // file as it was.
  const QByteArray bytes = QByteArray::fromStdString(document.dump(2));

  // Creates the folder when it does not exist yet. The result is not tested here: without the
  // folder, open() below fails and throws.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A temporary file, fsync'ed by commit() before it is renamed over the old one.
  QSaveFile file(path);
  // Owner-only from the first byte: the text of unsent mail is private.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error("the outbox file cannot be written: " + file.errorString().toStdString());
}

QList<OutboxEntry> readOutboxFile(const QString &path) {
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the outbox file cannot be read");
  // The last argument turns parser exceptions off. Broken text then gives a discarded value, which
  // the next line reports as a std::runtime_error.
  const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (document.is_discarded()) throw std::runtime_error("the outbox file is not JSON");
  json::requireObject(document, "outbox");
  // A document without a format number counts as 0 and is refused like one with a different
  // number.
  if (json::integerOr(document, "format", 0) != kFormat) throw std::runtime_error("unknown outbox file format");
  QList<OutboxEntry> entries;
  if (const Json *list = json::optionalArray(document, "entries"))
    for (const Json &entry : *list) entries.append(entryFromJson(entry));
  return entries;
}

void removeOutboxFile(const QString &path) { QFile::remove(path); }

void setAsideOutboxFile(const QString &path) {
  const QString aside = path + QStringLiteral(".damaged");
  // QFile::rename does not overwrite an existing file, so the earlier copy goes first. Only the
  // latest damaged file is kept.
  QFile::remove(aside);
  QFile::rename(path, aside);
}

} // namespace olvik
