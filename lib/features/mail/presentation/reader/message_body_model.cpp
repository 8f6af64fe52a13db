/*
 * Loads one message's body for the reader, decides which form of it is shown, and opens or saves
 * its attachments. Loading reads the message from the cache, then its body; if HTML is shown with
 * remote images allowed and offline storage on, a second step swaps in a copy with saved images.
 * The slow work runs in detached coroutines that hold copies of what they need. Before touching
 * the model they check that it still exists and, for body results, that no newer load has begun.
 */
#include "features/mail/presentation/reader/message_body_model.h"

#include "core/storage/mail_cache.h"
#include "features/mail/data/user_file_copy.h"
#include "features/mail/domain/attachment_open_policy.h"
#include "features/mail/domain/safe_file_name.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/reader/message_screen_texts.h"
#include "shared/domain/formatters.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

namespace olvik {

namespace {

// Without trimmed(): that copies the whole body, and this is asked on every
// binding of the screen.
bool nonBlank(const std::optional<QString> &text) {
  // False for a missing text, an empty one and one of white space alone; it stops at the first
  // other character.
  return text && std::any_of(text->cbegin(), text->cend(), [](QChar c) { return !c.isSpace(); });
}

// Looks at the saved file itself: its executable bit and what its bytes are.
bool savedFileMayOpen(const QString &path, const QString &name) {
  // Reads the file, so openAttachment calls it on the thread pool.
  const QFileInfo info(path);
  const QString contentType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent).name();
  return mayOpenWithSystem(name, contentType, info.isExecutable());
}

} // namespace

MessageBodyModel::MessageBodyModel(MessageScreenServices services, MessageRef ref, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_ref(std::move(ref)) {
  // Both settings must be set before load(), whose result handling consults them through
  // offlineHtmlUsed.
  m_remoteSetting = m_services.images->remoteImagesSetting();
  m_offlineEnabled = m_services.images->offlineStorageEnabled();
  load();
}

// Coroutines hold a weak reference to m_alive; once it expires with the model they leave this
// alone.
MessageBodyModel::~MessageBodyModel() { *m_alive = false; }

void MessageBodyModel::load() {
  // Makes results of an earlier load, and of an earlier offline step, count as outdated.
  const quint64 generation = ++m_generation;
  m_body.reset();
  m_error.clear();
  m_failure.clear();
  m_offlineAsked = false;
  m_offlineHtml.reset();
  Q_EMIT changed();
  runDetached(
      logUi(), "reader body",
      [this, alive = std::weak_ptr<bool>(m_alive), generation, services = m_services, ref = m_ref]() -> QCoro::Task<> {
        std::optional<MessageBody> body;
        std::optional<MessageItem> item;
        QString error;
        QString failure;
        try {
          QCoro::Task<std::optional<MessageItem>> reading = services.lists->services().cache->message(ref);
          item = co_await reading;
          // Thrown so that a message missing from the cache takes the same path as a failed
          // download.
          if (!item) throw std::runtime_error("Письмо не найдено");
          QCoro::Task<MessageBody> loading = services.content->body(*item);
          body = co_await loading;
        } catch (...) {
          // Both texts are made here because the current exception is available only inside the
          // handler.
          error = describeMailError(std::current_exception());
          failure = failureText(std::current_exception());
        }
        // The order matters: m_generation may be read only once the model is known to exist.
        if (alive.expired() || generation != m_generation) co_return;
        // Kept even when the body failed to load; the attachment actions require both.
        m_item = item;
        m_body = body;
        m_error = body ? QString() : error;
        m_failure = body ? QString() : failure;
        Q_EMIT changed();
        if (offlineHtmlUsed()) loadOfflineHtml();
      });
}

void MessageBodyModel::retry() {
  // A retry during a running load is ignored, so it does not start over.
  if (!loading()) load();
}

void MessageBodyModel::setImagesShown(bool shown) {
  if (shown == m_imagesShown) return;
  m_imagesShown = shown;
  // Showing the images may be what first calls for the offline copy. Hiding and showing them again
  // reuses it, since loadOfflineHtml asks once per load.
  if (offlineHtmlUsed()) loadOfflineHtml();
  Q_EMIT changed();
}

bool MessageBodyModel::remoteShown() const { return m_remoteSetting || m_imagesShown; }

bool MessageBodyModel::offlineHtmlUsed() const { return m_body && htmlShown() && remoteShown() && m_offlineEnabled; }

void MessageBodyModel::loadOfflineHtml() {
  if (m_offlineAsked || !m_body) return;
  m_offlineAsked = true;
  const QString html = m_body->html.value_or(QString());
  // Copied, not raised: this step belongs to the current load and lapses with it.
  const quint64 generation = m_generation;
  runDetached(logUi(), "reader offline html",
              [this, alive = std::weak_ptr<bool>(m_alive), generation, services = m_services, html]() -> QCoro::Task<> {
                // Starts as the body's own HTML, so a failed inlining leaves that in place.
                QString value = html;
                try {
                  QCoro::Task<QString> inlining = services.images->withSavedImages(html);
                  value = co_await inlining;
                } catch (...) {
                  // The body's own HTML is shown instead.
                }
                // Stands before the check, so the images are saved even if the reader has been
                // closed meanwhile.
                services.images->saveImages(html);
                if (alive.expired() || generation != m_generation) co_return;
                // Set even when nothing was inlined, because htmlPending waits for a value here.
                m_offlineHtml = value;
                Q_EMIT changed();
              });
}

bool MessageBodyModel::htmlShown() const { return m_body && nonBlank(m_body->html); }

bool MessageBodyModel::imagesButton() const {
  // htmlShown comes first: it guarantees the body and the HTML that are dereferenced last.
  return htmlShown() && !remoteShown() && hasRemoteImageTag(*m_body->html);
}

bool MessageBodyModel::htmlPending() const { return offlineHtmlUsed() && !m_offlineHtml; }

QString MessageBodyModel::html() const {
  if (!htmlShown()) return {};
  // Empty while the copy is being made, so the view does not get the body's own HTML first and a
  // second version shortly after.
  if (offlineHtmlUsed()) return m_offlineHtml.value_or(QString());
  return *m_body->html;
}

QVariant MessageBodyModel::inlineParts() const {
  return QVariant::fromValue(InlinePartList{htmlShown() ? m_body->inlineParts : QList<InlinePart>()});
}

bool MessageBodyModel::remoteImagesAllowed() const { return remoteShown(); }

QString MessageBodyModel::plainText() const {
  // Plain text gives way to HTML, so a loaded body has HTML, plain text or noText, never two of
  // them.
  if (!m_body || htmlShown() || !nonBlank(m_body->plain)) return {};
  return *m_body->plain;
}

bool MessageBodyModel::noText() const { return m_body && !htmlShown() && !nonBlank(m_body->plain); }

QString MessageBodyModel::attachmentsHeading() const {
  if (!m_body || m_body->attachments.isEmpty()) return {};
  return olvik::attachmentsHeading(m_body->attachments.size());
}

QVariantList MessageBodyModel::attachments() const {
  QVariantList list;
  if (!m_body) return list;
  // The list keeps the order of the body's attachments, since the view hands a position back as
  // the index for opening and saving. Here openable is judged by the file name alone, as nothing
  // has been downloaded yet.
  for (const AttachmentInfo &attachment : m_body->attachments) {
    const QString safeName = safeFileName(attachment.fileName);
    list << QVariantMap{{QStringLiteral("name"), shownFileName(attachment.fileName)},
                        {QStringLiteral("safeName"), safeName},
                        {QStringLiteral("size"), formatFileSize(attachment.size)},
                        {QStringLiteral("image"), attachment.mediaType.startsWith(QStringLiteral("image/"))},
                        {QStringLiteral("openable"), mayOpenWithSystem(safeName, QString(), false)},
                        {QStringLiteral("busy"), m_busy.contains(attachment.fetchId)}};
  }
  return list;
}

void MessageBodyModel::setBusy(const QString &fetchId, bool busy) {
  // Tracked by fetchId rather than index, so a running transfer is still matched after the list is
  // built again.
  if (busy)
    m_busy.insert(fetchId);
  else
    m_busy.remove(fetchId);
  Q_EMIT changed();
}

void MessageBodyModel::openAttachment(int index) {
  if (!m_body || !m_item || index < 0 || index >= m_body->attachments.size()) return;
  const AttachmentInfo attachment = m_body->attachments[index];
  // A second request while the attachment is in transfer is ignored; save() does the same, so
  // opening and saving exclude each other.
  if (m_busy.contains(attachment.fetchId)) return;
  const QString safeName = safeFileName(attachment.fileName);
  // The name alone can rule out opening; then nothing is downloaded and the view is asked to save
  // instead.
  if (!mayOpenWithSystem(safeName, QString(), false)) {
    Q_EMIT saveRequested(index, safeName);
    return;
  }
  setBusy(attachment.fetchId, true);
  runDetached(logUi(), "reader attachment",
              [this, alive = std::weak_ptr<bool>(m_alive), services = m_services, item = *m_item, attachment, safeName,
               index]() -> QCoro::Task<> {
                try {
                  QCoro::Task<AttachmentFile> downloading = services.content->downloadAttachment(item, attachment);
                  const AttachmentFile file = co_await downloading;
                  const QString path = file.path;
                  // The second check, now on the downloaded file. A file named as a picture whose
                  // content is of another kind can still be turned down here, and then it is
                  // offered for saving.
                  auto checking = QtConcurrent::run([path, safeName] { return savedFileMayOpen(path, safeName); });
                  const bool mayOpen = co_await checking;
                  // The reader may have been closed during the download; then the file is neither
                  // opened nor offered.
                  if (!alive.expired()) {
                    if (mayOpen)
                      services.opener->openFile(path);
                    else
                      Q_EMIT saveRequested(index, safeName);
                  }
                } catch (...) {
                  if (!alive.expired()) services.readerActions->showError(std::current_exception());
                }
                // After the try block, so that success and failure both release the attachment.
                if (!alive.expired()) setBusy(attachment.fetchId, false);
              });
}

void MessageBodyModel::saveAttachment(int index, const QUrl &target) { save(index, target, false); }

void MessageBodyModel::replaceWithAttachment(int index, const QUrl &target) { save(index, target, true); }

void MessageBodyModel::save(int index, const QUrl &target, bool replace) {
  // The target must be a local file, because it is turned into a path below.
  if (!m_body || !m_item || index < 0 || index >= m_body->attachments.size() || !target.isLocalFile()) return;
  const AttachmentInfo attachment = m_body->attachments[index];
  if (m_busy.contains(attachment.fetchId)) return;
  setBusy(attachment.fetchId, true);
  runDetached(logUi(), "reader attachment save",
              [this, alive = std::weak_ptr<bool>(m_alive), services = m_services, item = *m_item, attachment, index,
               target, replace]() -> QCoro::Task<> {
                try {
                  QCoro::Task<AttachmentFile> downloading = services.content->downloadAttachment(item, attachment);
                  const AttachmentFile file = co_await downloading;
                  // The copy runs on the thread pool, so a large file does not hold up the UI
                  // thread.
                  auto copying = QtConcurrent::run([source = file.path, path = target.toLocalFile(), replace] {
                    return copyToUserFile(source, path, replace);
                  });
                  const UserFileCopy outcome = co_await copying;
                  // Not an error: the view asks the user and on consent calls
                  // replaceWithAttachment with the same index and target. That runs this whole
                  // method again with replace set.
                  if (outcome == UserFileCopy::targetExists) {
                    if (!alive.expired()) Q_EMIT replaceAsked(index, target, shownFileName(target.fileName()));
                  } else {
                    // Not tied to the model, so a finished save is reported even after the reader
                    // has closed.
                    services.readerActions->showText(QStringLiteral("Файл сохранён"));
                  }
                } catch (...) {
                  if (!alive.expired()) services.readerActions->showError(std::current_exception());
                }
                if (!alive.expired()) setBusy(attachment.fetchId, false);
              });
}

} // namespace olvik
