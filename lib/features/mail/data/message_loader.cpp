/*
 * Serves message bodies and attachment files store first, server second. A body goes from the
 * cache, or else from a gateway fetch that is saved when offline storage is on, through
 * withHtmlFromPlain to the caller. Attachment requests pass through the single-flight map, and the
 * work behind it looks for a saved file, downloads the bytes, asks the storage for a path and
 * writes them there. Both paths hold a weak pointer to m_alive across their waits, so a resumed
 * coroutine can tell whether the members may still be used.
 */
#include "features/mail/data/message_loader.h"

#include "core/storage/mail_cache.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/domain/safe_file_name.h"
#include "summary/mail_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <stdexcept>

namespace olvik {

namespace {

// Returns a copy because callers pass the temporary list from m_accounts(), which is gone once the
// statement ends.
EmailAccount accountOf(const QList<EmailAccount> &accounts, const QString &id) {
  for (const EmailAccount &account : accounts)
    if (account.id == id) return account;
  throw std::runtime_error("Ящик удалён");
}

// A load whose loader went while it waited goes no further.
void throwIfGone(const std::weak_ptr<bool> &alive) {
  if (alive.expired()) throw std::runtime_error("Загрузка прервана");
}

} // namespace

MessageLoader::MessageLoader(MailCache &cache, MailGateway &gateway, MailStorage &storage, Accounts accounts)
    : m_cache(cache), m_gateway(gateway), m_storage(storage), m_accounts(std::move(accounts)) {}

// With blank HTML and plain text "<p>Hi</p>" that looksLikeHtml accepts, the result has
// "<p>Hi</p>" as HTML, no plain text, the same attachments and no inline parts. Otherwise the body
// comes back unchanged.
MessageBody MessageLoader::withHtmlFromPlain(MessageBody body) {
  const bool noHtml = !body.html || body.html->trimmed().isEmpty();
  if (noHtml && body.plain && looksLikeHtml(*body.plain)) {
    return MessageBody{body.plain, std::nullopt, body.attachments, {}};
  }
  return body;
}

QCoro::Task<MessageBody> MessageLoader::body(MessageItem item) {
  // Each step after a wait checks this first: the loader, the cache and its
  // database may have gone meanwhile (the program quitting, a view test ending).
  const std::weak_ptr<bool> alive = m_alive;
  if (std::optional<MessageBody> cached = co_await m_cache.body(item.ref)) {
    if (alive.expired()) co_return withHtmlFromPlain(std::move(*cached));
    MailCache *cache = &m_cache;
    // Detached so that showing a cached body doesn't wait for the access-time write. The lambda
    // takes the cache pointer and the reference by value, not the loader.
    runDetached(logDb(), "body access time", [cache, ref = item.ref]() { return cache->touchBody(ref); });
    co_return withHtmlFromPlain(std::move(*cached));
  }
  const EmailAccount account = accountOf(m_accounts(), item.ref.accountId);
  const QString folder = item.ref.mailbox;
  const qint64 uid = item.ref.uid;
  const qint64 size = item.summary.size;
  auto fetching =
      m_gateway.use(account, [folder, uid, size](MailRemote &remote) { return remote.body(folder, uid, size); });
  const MailBody fetched = co_await fetching;
  const MessageBody body{fetched.html, fetched.plain, fetched.attachments, fetched.inlineParts};
  // Checked after the fetch, so a body that can't be stored any more, or needn't be, is still
  // returned.
  if (!alive.expired() && m_storage.enabled()) {
    co_await m_cache.saveBody(item.ref, body);
    if (!alive.expired()) m_storage.scheduleTrim();
  }
  co_return withHtmlFromPlain(body);
}

QCoro::Task<AttachmentFile> MessageLoader::downloadAttachment(MessageItem item, AttachmentInfo attachment) {
  // Two downloads of one file would race on it; the second waits for the first.
  const QString key =
      item.ref.key() + QLatin1Char('|') + attachment.fetchId + QLatin1Char('|') + safeFileName(attachment.fileName);
  // The key uses the cleaned file name, as the lookup and the path below do, so two raw names that
  // clean to the same text share one download.
  auto downloading =
      m_downloads.run(key, [this, item, attachment]() { return downloadAttachmentNow(item, attachment); });
  co_return co_await downloading;
}

QCoro::Task<AttachmentFile> MessageLoader::downloadAttachmentNow(MessageItem item, AttachmentInfo attachment) {
  const std::weak_ptr<bool> alive = m_alive;
  const QString name = safeFileName(attachment.fileName);
  if (std::optional<QString> saved = co_await m_storage.savedAttachment(item.ref, attachment.fetchId, name)) {
    co_return AttachmentFile{*saved, attachment.mediaType};
  }
  throwIfGone(alive);
  const EmailAccount account = accountOf(m_accounts(), item.ref.accountId);
  const QString folder = item.ref.mailbox;
  const qint64 uid = item.ref.uid;
  const QString fetchId = attachment.fetchId;
  auto downloading = m_gateway.use(
      account, [folder, uid, fetchId](MailRemote &remote) { return remote.attachment(folder, uid, fetchId); },
      kAttachmentTimeout);
  const QByteArray bytes = co_await downloading;
  throwIfGone(alive);
  // Asked for after the bytes have arrived, so a failed download ends before any path is requested
  // or file written.
  const QString path = co_await m_storage.attachmentFile(item.ref, attachment.fetchId, name);
  throwIfGone(alive);
  co_await m_storage.saveAttachment(path, bytes);
  co_return AttachmentFile{path, attachment.mediaType};
}

} // namespace olvik
