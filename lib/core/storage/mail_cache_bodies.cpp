/*
 * Keeps loaded message bodies in the bodies table, keyed by account, mailbox and UID. saveBody
 * packs attachments into JSON text and inline parts into a binary blob, and body unpacks them with
 * the matching readers, so a writer and its reader must change together. fetched_at starts as the
 * time of saving and touchBody moves it on; reading a body leaves it alone. bodySizes reports that
 * time beside each size, which lets a caller choose what to pass to deleteBodies. None of the
 * writes calls changed(), so saving or dropping a body does not trigger onChange.
 */
#include "core/storage/mail_cache.h"
#include "core/storage/mail_cache_rows.h"
#include "core/storage/mail_database.h"
#include "core/storage/search_index.h"

#include <QDataStream>
#include <QIODevice>

#include <stdexcept>
#include <string>

namespace olvik {

using namespace cache_rows;

namespace {

std::string attachmentsJson(const QList<AttachmentInfo> &attachments) {
  json::Json array = json::Json::array();
  for (const AttachmentInfo &attachment : attachments) array.push_back(attachment.toJson());
  return array.dump();
}

QList<AttachmentInfo> attachmentsFromJson(const QString &text) {
  const json::Json array = parseJson(text, "attachments_json");
  if (!array.is_array()) throw std::runtime_error("Повреждённая запись в базе писем (attachments_json)");
  QList<AttachmentInfo> attachments;
  for (const json::Json &item : array) attachments.append(AttachmentInfo::fromJson(item));
  return attachments;
}

// Each part's Content-ID, media type and bytes, after a format number; none
// for no parts.
std::optional<QByteArray> inlinePartsBlob(const QList<InlinePart> &parts) {
  if (parts.isEmpty()) return std::nullopt;
  QByteArray blob;
  QDataStream out(&blob, QIODevice::WriteOnly);
  // The pinned stream version keeps the encoding the same under later Qt releases;
  // inlinePartsFromBlob must set the same one.
  out.setVersion(QDataStream::Qt_6_4);
  // The header is five bytes: one for the format, four for the count. The reader tells layouts
  // apart by the format alone, so other fields per part need a new number.
  out << quint8(1) << quint32(parts.size());
  for (const InlinePart &part : parts) out << part.contentId << part.mediaType << part.content;
  return blob;
}

QList<InlinePart> inlinePartsFromBlob(const QByteArray &blob) {
  if (blob.isEmpty()) return {};
  QDataStream in(blob);
  in.setVersion(QDataStream::Qt_6_4);
  quint8 format = 0;
  quint32 count = 0;
  in >> format >> count;
  QList<InlinePart> parts;
  // The count comes from the stored bytes, so the loop also stops at the first failed read: with a
  // count of 3 and data for 2 parts, the third read fails and the check below throws.
  for (quint32 i = 0; format == 1 && in.status() == QDataStream::Ok && i < count; ++i) {
    InlinePart part;
    in >> part.contentId >> part.mediaType >> part.content;
    parts.append(std::move(part));
  }
  // Bytes left over count as damage too, for instance a count of 1 followed by two parts. Throwing
  // here discards whatever was collected, so a caller never gets a partial list.
  if (format != 1 || in.status() != QDataStream::Ok || !in.atEnd())
    throw std::runtime_error("Повреждённая запись в базе писем (inline_parts)");
  return parts;
}

} // namespace

QCoro::Task<> MailCache::saveBody(MessageRef ref, MessageBody body) {
  if (!accepts(ref.accountId)) co_return;
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([ref, body = std::move(body), now](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("INSERT OR REPLACE INTO bodies (account_id, mailbox, uid, html, plain, attachments_json, "
                           "fetched_at, inline_parts) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    statement.bindAll(ref.accountId, ref.mailbox, ref.uid, body.html, body.plain, attachmentsJson(body.attachments),
                      now);
    // Without inline parts the eighth parameter stays unbound, which SQLite stores as NULL.
    if (std::optional<QByteArray> parts = inlinePartsBlob(body.inlineParts)) statement.bindBlob(8, std::move(*parts));
    statement.run();
  });
  co_await job;
}

QCoro::Task<std::optional<MessageBody>> MailCache::body(MessageRef ref) {
  auto job = m_database->read([ref](SqliteConnection &connection) -> std::optional<MessageBody> {
    SqliteStatement statement = connection.prepare(
        "SELECT html, plain, attachments_json, inline_parts FROM bodies WHERE account_id = ? AND mailbox = ? AND "
        "uid = ? LIMIT 1");
    bindRef(statement, ref);
    // No row means the body is not cached. A row that cannot be decoded throws instead, so the two
    // cases stay distinct for the caller.
    if (!statement.step()) return std::nullopt;
    return MessageBody{statement.optionalText(0), statement.optionalText(1), attachmentsFromJson(statement.text(2)),
                       inlinePartsFromBlob(statement.blob(3))};
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::touchBody(MessageRef ref) {
  if (!accepts(ref.accountId)) co_return;
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([ref, now](SqliteConnection &connection) {
    // Matches no row when the body has been deleted meanwhile, so a late touch does not bring it
    // back.
    SqliteStatement statement =
        connection.prepare("UPDATE bodies SET fetched_at = ? WHERE account_id = ? AND mailbox = ? AND uid = ?");
    statement.bindAll(now, ref.accountId, ref.mailbox, ref.uid).run();
  });
  co_await job;
}

QCoro::Task<QList<BodySize>> MailCache::bodySizes() {
  auto job = m_database->read([](SqliteConnection &connection) {
    // LENGTH counts characters in text but bytes in a blob, hence the casts: "Привет" is 6
    // characters and 12 bytes in UTF-8. A NULL operand would make the whole sum NULL, so each
    // column read as optional counts as 0.
    SqliteStatement statement =
        connection.prepare("SELECT account_id, mailbox, uid, fetched_at, COALESCE(LENGTH(CAST(html AS BLOB)), 0) + "
                           "COALESCE(LENGTH(CAST(plain AS BLOB)), 0) + LENGTH(attachments_json) + "
                           "COALESCE(LENGTH(inline_parts), 0) AS bytes FROM bodies");
    QList<BodySize> sizes;
    while (statement.step()) {
      sizes.append(BodySize{statement.integer(4),
                            MessageRef{statement.text(0), statement.text(1), statement.integer(2)},
                            statement.integer(3)});
    }
    return sizes;
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::deleteBodies(QList<MessageRef> refs) {
  auto job = m_database->transaction([refs = std::move(refs)](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("DELETE FROM bodies WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (const MessageRef &ref : refs) {
      bindRef(statement, ref);
      statement.run();
    }
  });
  co_await job;
}

QCoro::Task<> MailCache::clearBodies() {
  // Uses run, not transaction, because SQLite refuses VACUUM inside a transaction. VACUUM may also
  // renumber the rowids of a table without an INTEGER PRIMARY KEY, and search joins
  // messages_search to messages by rowid, so the index is rebuilt after it.
  auto job = m_database->run([](SqliteConnection &connection) {
    connection.exec("DELETE FROM bodies");
    // Gives the freed pages back so the file shrinks.
    connection.exec("VACUUM");
    SearchIndex::rebuild(connection);
  });
  co_await job;
}

} // namespace olvik
