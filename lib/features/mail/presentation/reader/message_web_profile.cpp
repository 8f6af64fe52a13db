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
  QList<QByteArray> flags;
  for (const QByteArray &each : given.split(' '))
    if (!each.isEmpty() && !each.startsWith("--renderer-process-limit=")) flags.append(each);
  flags.append(flag);
  return flags.join(' ');
}

void shareMessageRenderer() {
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withSharedRenderer(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

bool allowMessageLoad(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type, std::optional<bool> remoteImages) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String(kMessageDocumentScheme)) return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  if (scheme == QStringLiteral("data")) return true;
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
  return remoteImages.value_or(false) && (type == QWebEngineUrlRequestInfo::ResourceTypeImage ||
                                          type == QWebEngineUrlRequestInfo::ResourceTypeStylesheet);
}

class MessageWebProfile::SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  SchemeHandler(const MessageWebProfile &owner) : QWebEngineUrlSchemeHandler(nullptr), m_owner(owner) {}

  void requestStarted(QWebEngineUrlRequestJob *job) override {
    const auto found = m_owner.m_documents.constFind(job->requestUrl().path());
    if (job->requestMethod() != "GET" || found == m_owner.m_documents.cend()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto *buffer = new QBuffer(job);
    buffer->setData(found->html);
    job->reply("text/html", buffer);
  }

private:
  const MessageWebProfile &m_owner;
};

class MessageWebProfile::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
  Interceptor(const MessageWebProfile &owner) : QWebEngineUrlRequestInterceptor(nullptr), m_owner(owner) {}

  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    const std::optional<bool> remoteImages = m_owner.remoteImagesOf(info.firstPartyUrl());
    if (!allowMessageLoad(info.requestUrl(), info.resourceType(), remoteImages)) {
      info.block(true);
      return;
    }
    // An empty referrer: the sender learns nothing of where its image is shown.
    info.setHttpHeader("Referer", QByteArray());
  }

private:
  const MessageWebProfile &m_owner;
};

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
  m_profile->setOffTheRecord(true);
  m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
  m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
  m_profile->setHttpUserAgent(QString::fromLatin1(kMailUserAgent));
  m_schemeHandler = new SchemeHandler(*this);
  m_schemeHandler->setParent(this);
  m_interceptor = new Interceptor(*this);
  m_interceptor->setParent(this);
  m_profile->installUrlSchemeHandler(kMessageDocumentScheme, m_schemeHandler);
  m_profile->setUrlRequestInterceptor(m_interceptor);
  m_trim = new QTimer(this);
  m_trim->setSingleShot(true);
  m_trim->setInterval(kTrimDelayMs);
  connect(m_trim, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
    // Walks every pool of the allocator; off the UI thread.
    static_cast<void>(QtConcurrent::run([] { malloc_trim(0); }));
#endif
  });
}

QUrl MessageWebProfile::publish(QByteArray document, bool remoteImages) {
  const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
  m_documents.insert(token, {std::move(document), remoteImages});
  QUrl url;
  url.setScheme(QString::fromLatin1(kMessageDocumentScheme));
  url.setPath(token);
  return url;
}

void MessageWebProfile::withdraw(const QUrl &url) {
  if (url.scheme() != QLatin1String(kMessageDocumentScheme)) return;
  if (m_documents.remove(url.path())) m_trim->start();
}

std::optional<bool> MessageWebProfile::remoteImagesOf(const QUrl &url) const {
  if (url.scheme() != QLatin1String(kMessageDocumentScheme)) return std::nullopt;
  const auto found = m_documents.constFind(url.path());
  if (found == m_documents.cend()) return std::nullopt;
  return found->remoteImages;
}

} // namespace olvik
