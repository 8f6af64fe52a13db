#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QQuickWebEngineProfile;
class QTimer;

namespace olvik {

// The scheme under which the mail views load their documents. It must be
// registered before the web engine starts, that is before QGuiApplication
// exists (registerMessageDocumentScheme).
inline constexpr char kMessageDocumentScheme[] = "olvik-mail";
void registerMessageDocumentScheme();
// Makes every mail view share one renderer process: without it each view runs
// its own process. Takes effect only before the web engine starts;
// flags the environment already gives the engine are kept.
void shareMessageRenderer();
// The engine's command-line flags `given` with the renderer limit set to one.
QByteArray withSharedRenderer(const QByteArray &given);

// Whether a request made for a mail document may go out. Our own documents and
// data: URLs load; http and https only for a document shown with remote images,
// and then only images and style sheets; everything else is blocked. Pure.
// `remoteImages` is none when the request belongs to no document we serve.
bool allowMessageLoad(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type, std::optional<bool> remoteImages);

// The off-the-record web profile every mail view uses: it serves the documents
// published here through our own scheme (no size limit, unlike setHtml), and
// its request interceptor holds every load to allowMessageLoad and sends no
// Referer. Created on first use, lives as long as the application; UI thread.
// Cleaning and showing a mail leave freed memory in the C allocator's pools
// (one per thread that cleaned, built or drew it), which the allocator keeps
// for later; a moment after the last document is withdrawn, with no other
// withdrawn meanwhile, the pools give their free pages back to the system.
class MessageWebProfile : public QObject {
  Q_OBJECT

public:
  static MessageWebProfile &instance();

  QQuickWebEngineProfile *profile() const { return m_profile; }

  // Serves `document` (UTF-8 HTML) under a new unguessable URL until withdrawn.
  QUrl publish(QByteArray document, bool remoteImages);
  void withdraw(const QUrl &url);
  static constexpr int kTrimDelayMs = 2000;
  // The remote-images flag of the published document at `url`.
  std::optional<bool> remoteImagesOf(const QUrl &url) const;

private:
  MessageWebProfile();

  class SchemeHandler;
  class Interceptor;
  struct Document {
    QByteArray html;
    bool remoteImages = false;
  };

  QQuickWebEngineProfile *m_profile = nullptr;
  SchemeHandler *m_schemeHandler = nullptr;
  Interceptor *m_interceptor = nullptr;
  QTimer *m_trim = nullptr;
  QHash<QString, Document> m_documents;
};

} // namespace olvik
