/*
 * Serves mail documents to the web engine from memory and decides which requests they may make. A
 * document is published under a random URL and stored by that URL's path, and its inline parts sit
 * below it by number. The interceptor checks a request against the document that made it, and the
 * scheme handler then answers those for our own scheme from the same table. Withdrawing a document
 * removes it from the table, so later requests for it fail, and starts the delayed memory trim.
 */
#include "message_web_profile.h"

#include "features/mail/domain/mail_user_agent.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace olvik {

// Path syntax means the URLs have no host: all that follows the scheme is the path, which is why
// the documents can be looked up by path alone.
void registerMessageDocumentScheme() {
  QWebEngineUrlScheme scheme(kMessageDocumentScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray withSharedRenderer(const QByteArray &given) {
  // Our documents have no origin of their own, so grouping by site keeps one
  // renderer per view; a limit of one makes every view share it. They run no
  // script, and what they show is cleaned beforehand.
  static const QByteArray flag = QByteArrayLiteral("--renderer-process-limit=1");
  // Any limit already given is dropped before ours is added, so "--a --renderer-process-limit=4"
  // becomes "--a --renderer-process-limit=1". Empty pieces from doubled spaces or an unset
  // variable are skipped.
  QList<QByteArray> flags;
  for (const QByteArray &each : given.split(' '))
    if (!each.isEmpty() && !each.startsWith("--renderer-process-limit=")) flags.append(each);
  flags.append(flag);
  return flags.join(' ');
}

void shareMessageRenderer() {
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withSharedRenderer(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

bool allowMessageLoad(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type, std::optional<bool> remoteImages,
                      bool ownPart) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String(kMessageDocumentScheme))
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           (ownPart && type == QWebEngineUrlRequestInfo::ResourceTypeImage);
  if (scheme == QStringLiteral("data")) return true;
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
  // An unknown document counts as one without remote images. With the flag on, an https image
  // passes, while a script or a frame from the same host is still blocked.
  return remoteImages.value_or(false) && (type == QWebEngineUrlRequestInfo::ResourceTypeImage ||
                                          type == QWebEngineUrlRequestInfo::ResourceTypeStylesheet);
}

class MessageWebProfile::SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  SchemeHandler(const MessageWebProfile &owner) : QWebEngineUrlSchemeHandler(nullptr), m_owner(owner) {}

  void requestStarted(QWebEngineUrlRequestJob *job) override {
    const QUrl url = job->requestUrl();
    // For "abc/2" this lookup finds nothing, since only "abc" is a key; the part is found through
    // the document path "abc" cut out below. For "abc" itself it is the other way round: the
    // document is found and partOf() gives null.
    const auto found = m_owner.m_documents.constFind(url.path());
    // A part's address starts with its document's; the interceptor lets it
    // load only into that document.
    QUrl document = url;
    document.setPath(url.path().section(u'/', 0, 0));
    const InlinePart *part = m_owner.partOf(document, url);
    if (job->requestMethod() != "GET" || (found == m_owner.m_documents.cend() && !part)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The buffer is a child of the job, so it lives as long as the reply is being read. It holds
    // its own reference to the shared bytes, so withdrawing the document meanwhile does not pull
    // them away.
    auto *buffer = new QBuffer(job);
    buffer->setData(part ? part->content : found->html);
    job->reply(part ? part->mediaType.toLatin1() : QByteArrayLiteral("text/html"), buffer);
  }

private:
  const MessageWebProfile &m_owner;
};

class MessageWebProfile::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
  Interceptor(const MessageWebProfile &owner) : QWebEngineUrlRequestInterceptor(nullptr), m_owner(owner) {}

  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    // The first-party URL names the document that asks. Once that document is withdrawn, no value
    // comes back and its http and https requests are blocked.
    const std::optional<bool> remoteImages = m_owner.remoteImagesOf(info.firstPartyUrl());
    const bool ownPart = m_owner.partOf(info.firstPartyUrl(), info.requestUrl()) != nullptr;
    if (!allowMessageLoad(info.requestUrl(), info.resourceType(), remoteImages, ownPart)) {
      info.block(true);
      return;
    }
    // An empty referrer: the sender learns nothing of where its image is shown.
    info.setHttpHeader("Referer", QByteArray());
  }

private:
  const MessageWebProfile &m_owner;
};

// The application object must exist before the first call, or the profile gets no parent and is
// not destroyed with it.
MessageWebProfile &MessageWebProfile::instance() {
  // Parented to the application, so it goes before the engine shuts down.
  static auto *profile = [] {
    auto *created = new MessageWebProfile();
    created->setParent(QCoreApplication::instance());
    return created;
  }();
  return *profile;
}

MessageWebProfile::MessageWebProfile() {
  m_profile = new QQuickWebEngineProfile(this);
  // Together with the memory cache and the cookie policy below, this keeps what a mail loads from
  // being stored on disk.
  m_profile->setOffTheRecord(true);
  m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
  m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
  m_profile->setHttpUserAgent(QString::fromLatin1(kMailUserAgent));
  // The handler and the interceptor read m_documents through a reference to this object. The web
  // profile does not take ownership of them, so they are parented here.
  m_schemeHandler = new SchemeHandler(*this);
  m_schemeHandler->setParent(this);
  m_interceptor = new Interceptor(*this);
  m_interceptor->setParent(this);
  m_profile->installUrlSchemeHandler(kMessageDocumentScheme, m_schemeHandler);
  m_profile->setUrlRequestInterceptor(m_interceptor);
  m_trim = new QTimer(this);
  // Starting a running timer restarts it, so a burst of withdrawals leads to one trim: withdrawals
  // at 0 and 1500 ms trim at 3500 ms.
  m_trim->setSingleShot(true);
  m_trim->setInterval(kTrimDelayMs);
  connect(m_trim, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
    // Walks every pool of the allocator; off the UI thread.
    static_cast<void>(QtConcurrent::run([] { malloc_trim(0); }));
#endif
  });
}

QUrl MessageWebProfile::newDocumentUrl() {
  QUrl url;
  url.setScheme(QString::fromLatin1(kMessageDocumentScheme));
  url.setPath(QUuid::createUuid().toString(QUuid::WithoutBraces));
  return url;
}

// Must stay in step with partOf(), which rebuilds this URL to check a request. Part 2 of a
// document with path "abc" has the path "abc/2".
QUrl MessageWebProfile::partUrl(const QUrl &document, qsizetype index) {
  QUrl url = document;
  url.setPath(document.path() + u'/' + QString::number(index));
  return url;
}

QUrl MessageWebProfile::publish(QByteArray document, bool remoteImages) {
  const QUrl url = newDocumentUrl();
  publish(url, std::move(document), remoteImages, {});
  return url;
}

void MessageWebProfile::publish(const QUrl &url, QByteArray document, bool remoteImages, QList<InlinePart> parts) {
  if (url.scheme() != QLatin1String(kMessageDocumentScheme)) return;
  // Publishing again under the same URL replaces the document, its flag and its parts.
  m_documents.insert(url.path(), {std::move(document), remoteImages, std::move(parts)});
}

// The pointer leads into the stored document, so use it at once: it does not survive that document
// being withdrawn or replaced.
const InlinePart *MessageWebProfile::partOf(const QUrl &document, const QUrl &url) const {
  if (document.scheme() != QLatin1String(kMessageDocumentScheme) || url.scheme() != document.scheme()) return nullptr;
  const auto found = m_documents.constFind(document.path());
  if (found == m_documents.cend()) return nullptr;
  const QString prefix = document.path() + u'/';
  const QString path = url.path();
  if (!path.startsWith(prefix)) return nullptr;
  bool number = false;
  const qsizetype index = QStringView(path).sliced(prefix.size()).toLongLong(&number);
  // Comparing with the rebuilt URL leaves one accepted spelling for each part. "abc/02" parses to
  // 2 but is refused, because the part's URL is "abc/2"; an added query is refused too.
  if (!number || index < 0 || index >= found->parts.size() || partUrl(document, index) != url) return nullptr;
  return &found->parts[index];
}

void MessageWebProfile::withdraw(const QUrl &url) {
  if (url.scheme() != QLatin1String(kMessageDocumentScheme)) return;
  // A URL that is unknown or already withdrawn removes nothing and leaves the timer alone.
  if (m_documents.remove(url.path())) m_trim->start();
}

// No value means that no such document is published, which differs from false, a published
// document with remote images off.
std::optional<bool> MessageWebProfile::remoteImagesOf(const QUrl &url) const {
  if (url.scheme() != QLatin1String(kMessageDocumentScheme)) return std::nullopt;
  const auto found = m_documents.constFind(url.path());
  if (found == m_documents.cend()) return std::nullopt;
  return found->remoteImages;
}

} // namespace olvik
