#pragma once

#include "features/mail/presentation/reader/message_height.h"
#include "shared/domain/message_body.h"

#include <QHash>
#include <QObject>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QVariant>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The logic behind one `HtmlMessageView`: builds the mail's document off the
// UI thread (cleaning, wrapping) and publishes it on the mail profile, rebuilds
// it when the HTML, the remote-images switch or the theme changes, decides
// every navigation the view asks about, and keeps the view's height from the
// measurements (at once when a page has loaded, then after 300, 1000, 2500
// and 5000 ms). A measurement due after the controller is gone never runs.
// From the reader's viewport over the mail (setViewport) it decides which
// part of the document the web view covers and whether the view is kept at
// all (MessageHeight::pageWindow, pageKept).
// Lives as long as its view; UI thread.
class HtmlMessageController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
  // The pictures the HTML names by "cid:" (an InlinePartList), served to
  // the page from the profile, so each exists once however often it is used.
  Q_PROPERTY(QVariant inlineParts READ inlineParts WRITE setInlineParts NOTIFY inlinePartsChanged)
  Q_PROPERTY(bool remoteImages READ remoteImages WRITE setRemoteImages NOTIFY remoteImagesChanged)
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
  // Measurements are taken only while the view is shown.
  Q_PROPERTY(bool shown MEMBER m_shown NOTIFY shownChanged)
  Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
  Q_PROPERTY(int height READ height NOTIFY heightChanged)
  // The web view covers pageTop … pageTop + pageHeight of the document,
  // scrolled to pageTop; it exists only while pageKept.
  Q_PROPERTY(int pageTop READ pageTop NOTIFY pageChanged)
  Q_PROPERTY(int pageHeight READ pageHeight NOTIFY pageChanged)
  Q_PROPERTY(bool pageKept READ pageKept NOTIFY pageChanged)
  Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
  Q_PROPERTY(QString measuringScript READ measuringScript CONSTANT)
  // Where the link under the pointer really leads, "" when there is none.
  Q_PROPERTY(QString hoverText READ hoverText NOTIFY hoverTextChanged)

public:
  explicit HtmlMessageController(QObject *parent = nullptr);
  ~HtmlMessageController() override;

  QString html() const { return m_html; }
  void setHtml(const QString &html);
  QVariant inlineParts() const { return QVariant::fromValue(InlinePartList{m_inlineParts}); }
  void setInlineParts(const QVariant &parts);
  bool remoteImages() const { return m_remoteImages; }
  void setRemoteImages(bool remoteImages);
  bool dark() const { return m_dark; }
  void setDark(bool dark);
  QUrl url() const { return m_url; }
  int height() const { return m_height; }
  int pageTop() const { return m_page.top; }
  int pageHeight() const { return m_page.height; }
  bool pageKept() const { return m_pageKept; }
  QQuickWebEngineProfile *profile() const;
  QString measuringScript() const;
  QString hoverText() const { return m_hoverText; }

  // The view finished loading a page: measure now and on the re-measure timers.
  Q_INVOKABLE void pageLoaded();
  // The measuring script's result (anything; what is not a number is dropped).
  Q_INVOKABLE void takeMeasurement(const QVariant &result);
  // The reader's viewport: `top` below the mail's top (negative above it),
  // `height` tall; a height of 0 when there is no reader around the mail.
  Q_INVOKABLE void setViewport(double top, double height);
  // The script that scrolls the page to pageTop, for the view's isolated world.
  Q_INVOKABLE QString scrollingScript() const;
  Q_INVOKABLE void decideNavigation(QWebEngineNavigationRequest *request);
  // A request that is not opened is dropped by the view.
  Q_INVOKABLE void decideNewWindow(QWebEngineNewWindowRequest *request);
  // The view's pointer is over a link to `url` (empty when over none).
  Q_INVOKABLE void hoverLink(const QUrl &url);

Q_SIGNALS:
  void htmlChanged();
  void inlinePartsChanged();
  void remoteImagesChanged();
  void darkChanged();
  void shownChanged();
  void urlChanged();
  void heightChanged();
  void pageChanged();
  // The view is to run the measuring script in its isolated world.
  void measureRequested();
  void hoverTextChanged();
  // The user followed a link that leaves the view (http, https or mailto);
  // `claimed` is the other address a link to the same place shows as its
  // text, "" when none does.
  void linkActivated(const QUrl &uri, const QString &claimed);

private:
  void scheduleRebuild();
  void rebuild();
  void measure();
  void updatePage();
  void leave(const QUrl &uri);

  QString m_html;
  QList<InlinePart> m_inlineParts;
  bool m_remoteImages = false;
  bool m_dark = false;
  bool m_shown = true;
  bool m_rebuildPending = false;
  quint64 m_generation = 0;
  QUrl m_url;
  int m_height;
  MessageHeight::PageWindow m_page;
  bool m_pageKept = true;
  double m_viewTop = 0;
  double m_viewHeight = 0;
  QString m_hoverText;
  // Link target (addressOfLink) → the other address a link there shows.
  QHash<QString, QString> m_claims;
};

} // namespace olvik
