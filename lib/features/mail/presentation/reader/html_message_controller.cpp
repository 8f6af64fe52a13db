/*
 * Keeps one mail's web page built, published, measured and guarded. A changed input schedules a
 * rebuild; the document is made on the thread pool, and back on the UI thread it replaces the
 * published one under a new address, which the view learns through urlChanged. Measurements and
 * the reader's viewport both end in updatePage, which settles the part of the document the view
 * covers. Followed links go through the navigation policy and, if they leave the mail, out through
 * linkActivated with the claim found during the build.
 */
#include "html_message_controller.h"

#include "core/theme/selko_tokens.h"
#include "features/mail/domain/link_check.h"
#include "features/mail/presentation/reader/email_document.h"
#include "features/mail/presentation/reader/message_web_profile.h"
#include "features/mail/presentation/reader/navigation_policy.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace olvik {

// A build is scheduled even if no property is ever set, so the view still gets a document.
HtmlMessageController::HtmlMessageController(QObject *parent)
    : QObject(parent), m_height(MessageHeight::initial), m_page{0, MessageHeight::initial} {
  scheduleRebuild();
}

// A build still running publishes nothing after this: its watcher is a child of the controller and
// goes with it, and the pool job works on copies.
HtmlMessageController::~HtmlMessageController() { MessageWebProfile::instance().withdraw(m_url); }

void HtmlMessageController::setHtml(const QString &html) {
  if (html == m_html) return;
  m_html = html;
  Q_EMIT htmlChanged();
  scheduleRebuild();
}

void HtmlMessageController::setInlineParts(const QVariant &parts) {
  // A variant that holds no InlinePartList gives an empty list, which clears the parts.
  QList<InlinePart> list = parts.value<InlinePartList>().parts;
  if (list == m_inlineParts) return;
  m_inlineParts = std::move(list);
  Q_EMIT inlinePartsChanged();
  scheduleRebuild();
}

void HtmlMessageController::setRemoteImages(bool remoteImages) {
  if (remoteImages == m_remoteImages) return;
  m_remoteImages = remoteImages;
  Q_EMIT remoteImagesChanged();
  scheduleRebuild();
}

void HtmlMessageController::setDark(bool dark) {
  if (dark == m_dark) return;
  m_dark = dark;
  Q_EMIT darkChanged();
  scheduleRebuild();
}

QQuickWebEngineProfile *HtmlMessageController::profile() const { return MessageWebProfile::instance().profile(); }

QString HtmlMessageController::measuringScript() const { return MessageHeight::measuringScript(); }

// The properties a view sets together at creation make one build.
void HtmlMessageController::scheduleRebuild() {
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the build, so a change made during it can schedule another.
    m_rebuildPending = false;
    rebuild();
  });
}

// Cleaning a long mail takes longer than a frame, so it runs on the thread
// pool; a build overtaken by a newer one is dropped.
void HtmlMessageController::rebuild() {
  // Numbers the builds: if a second one starts while the first runs, the first returns with 1
  // against 2 and is dropped.
  const quint64 generation = ++m_generation;
  const QColor paper = (m_dark ? SelkoTokens::dark() : SelkoTokens::light()).paper;
  const bool remoteImages = m_remoteImages;
  struct Built {
    QByteArray document;
    QHash<QString, QString> claims;
  };
  // The document's address is known before it is built: its parts' addresses
  // stand in it.
  const QUrl url = MessageWebProfile::newDocumentUrl();
  QHash<QString, QString> partSources;
  // Part i gets address i, so publish below must receive the list in this same order; that is why
  // the handler captures the list as it is now. Of two parts with one contentId, the later address
  // wins.
  for (qsizetype i = 0; i < m_inlineParts.size(); ++i)
    partSources.insert(QStringLiteral("cid:") + m_inlineParts[i].contentId,
                       MessageWebProfile::partUrl(url, i).toString(QUrl::FullyEncoded));
  auto *watcher = new QFutureWatcher<Built>(this);
  connect(watcher, &QFutureWatcher<Built>::finished, this,
          [this, watcher, generation, remoteImages, url, parts = m_inlineParts] {
            // Comes before the check, so the watcher of a dropped build is freed too.
            watcher->deleteLater();
            if (generation != m_generation) return;
            Built built = watcher->result();
            // Replaced together with the document, so leave() looks up claims belonging to the
            // page being shown.
            m_claims = std::move(built.claims);
            MessageWebProfile &web = MessageWebProfile::instance();
            // The order matters: the old document goes while m_url still names it, and the new one
            // is published before urlChanged makes the view ask for it. remoteImages is the value
            // the document was built with, so profile and policy agree.
            web.withdraw(m_url);
            m_url = url;
            web.publish(m_url, std::move(built.document), remoteImages, parts);
            Q_EMIT urlChanged();
          });
  // Captures copies and no this, since the controller may change or be destroyed while the job
  // runs.
  watcher->setFuture(QtConcurrent::run([html = m_html, remoteImages, paper, partSources = std::move(partSources)] {
    QList<CleanedLink> links;
    Built built{emailDocument(html, remoteImages, paper, &links, partSources).toUtf8(), {}};
    for (const CleanedLink &link : links) {
      const QUrl target(link.href.trimmed());
      const LinkCheck check = checkLink(target, link.text);
      if (check.claimed.isEmpty()) continue;
      // Keyed by addressOfLink, as leave() looks it up. When several links to one target make a
      // claim, the last one stays.
      if (const std::optional<QString> key = addressOfLink(target)) built.claims.insert(*key, check.claimed);
    }
    return built;
  }));
}

void HtmlMessageController::pageLoaded() {
  measure();
  for (int delay : MessageHeight::remeasureDelays()) QTimer::singleShot(delay, this, &HtmlMessageController::measure);
}

void HtmlMessageController::measure() {
  // Tested as each timer fires, so a view hidden in the meantime is not measured.
  if (m_shown) Q_EMIT measureRequested();
}

void HtmlMessageController::takeMeasurement(const QVariant &result) {
  // No value means the result brings no new height, and nothing is signalled.
  if (const std::optional<int> next = MessageHeight::nextHeight(m_height, result)) {
    m_height = *next;
    Q_EMIT heightChanged();
    updatePage();
  }
}

void HtmlMessageController::setViewport(double top, double height) {
  // Positions that are not finite are dropped and the last good viewport stays; a negative height
  // counts as 0.
  if (!std::isfinite(top) || !std::isfinite(height)) return;
  m_viewTop = top;
  m_viewHeight = std::max(0.0, height);
  updatePage();
}

void HtmlMessageController::updatePage() {
  const MessageHeight::PageWindow page = MessageHeight::pageWindow(m_height, m_viewTop, m_viewHeight, m_page);
  const bool kept = MessageHeight::pageKept(m_height, m_viewTop, m_viewHeight);
  // Scrolling that leaves the window as it was sends no signal, so the view is not laid out anew
  // for it.
  if (page == m_page && kept == m_pageKept) return;
  m_page = page;
  m_pageKept = kept;
  Q_EMIT pageChanged();
}

QString HtmlMessageController::scrollingScript() const { return MessageHeight::scrollingScript(m_page.top); }

void HtmlMessageController::decideNavigation(QWebEngineNavigationRequest *request) {
  if (!request) return;
  // Qualified because the member of the same name hides the free function.
  const NavigationDecision decision = olvik::decideNavigation(
      {.url = request->url(),
       .document = m_url,
       .mainFrame = request->isMainFrame(),
       .userClicked = request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation,
       .formSubmission = request->navigationType() == QWebEngineNavigationRequest::FormSubmittedNavigation});
  if (decision == NavigationDecision::load) {
    request->accept();
    return;
  }
  // The page itself stays where it is in both remaining cases; only a leave decision is passed on
  // to the application.
  request->reject();
  if (decision == NavigationDecision::leave) leave(request->url());
}

void HtmlMessageController::decideNewWindow(QWebEngineNewWindowRequest *request) {
  if (!request) return;
  // Judged like a main frame request. A load decision has no effect here, as only leave is acted
  // on.
  const NavigationDecision decision = olvik::decideNavigation({.url = request->requestedUrl(),
                                                               .document = m_url,
                                                               .mainFrame = true,
                                                               .userClicked = request->isUserInitiated(),
                                                               .newWindow = true});
  if (decision == NavigationDecision::leave) leave(request->requestedUrl());
}

void HtmlMessageController::leave(const QUrl &uri) {
  const std::optional<QString> key = addressOfLink(uri);
  // A target without a key or without a claim gives an empty string.
  Q_EMIT linkActivated(uri, key ? m_claims.value(*key) : QString());
}

void HtmlMessageController::hoverLink(const QUrl &url) {
  const QString text = url.isEmpty() ? QString() : linkForDisplay(url);
  if (text == m_hoverText) return;
  m_hoverText = text;
  Q_EMIT hoverTextChanged();
}

} // namespace olvik
