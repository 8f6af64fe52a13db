#pragma once

#include "remote/inline_part.h"

#include <QByteArray>
#include <QHash>
#include <QList>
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
// data: URLs load; of our scheme besides, only images that are inline parts of
// the requesting document (`ownPart`); http and https only for a document shown
// with remote images, and then only images and style sheets; everything else
// is blocked. Pure. `remoteImages` is none when the request belongs to no
// document we serve.
bool allowMessageLoad(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type, std::optional<bool> remoteImages,
                      bool ownPart = false);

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

  // A new unguessable URL to publish a document under.
  static QUrl newDocumentUrl();
  // The URL under which the document at `document` serves its inline part
  // number `index`: the document's address and the number.
  static QUrl partUrl(const QUrl &document, qsizetype index);

  // Serves `document` (UTF-8 HTML) under a new unguessable URL until withdrawn.
  QUrl publish(QByteArray document, bool remoteImages);
  // Serves `document` at `url` (from newDocumentUrl), and its inline `parts`
  // at their partUrl, until withdrawn: the pictures a mail names by "cid:"
  // exist once, whatever the number of their uses.
  void publish(const QUrl &url, QByteArray document, bool remoteImages, QList<InlinePart> parts);
  void withdraw(const QUrl &url);
  static constexpr int kTrimDelayMs = 2000;
  // The remote-images flag of the published document at `url`.
  std::optional<bool> remoteImagesOf(const QUrl &url) const;
  // The inline part that `url` names, when it is one of the parts of the
  // published document at `document`.
  const InlinePart *partOf(const QUrl &document, const QUrl &url) const;

private:
  MessageWebProfile();

  class SchemeHandler;
  class Interceptor;
  struct Document {
    QByteArray html;
    bool remoteImages = false;
    QList<InlinePart> parts;
  };

  QQuickWebEngineProfile *m_profile = nullptr;
  SchemeHandler *m_schemeHandler = nullptr;
  Interceptor *m_interceptor = nullptr;
  QTimer *m_trim = nullptr;
  QHash<QString, Document> m_documents;
};

} // namespace olvik
