/*
 * Takes batches of decoded codes, finds the first pairing link and leads it through a confirmation
 * sheet to approval. codesDetected opens the sheet, which asks the service for the requesting
 * browser; approve sends the selected accounts and ends with left. Two states are kept apart:
 * m_handled stops scanning and the camera, m_link means a sheet is open. Dismissing clears both, a
 * finished approval clears only m_link. Detached requests carry the m_sheet number they started
 * with and drop their answer when it no longer matches or the object is gone.
 */
#include "features/pairing/presentation/pairing_scan_view_model.h"

#include "core/services/service_registry.h"
#include "features/pairing/domain/browser_title.h"
#include "features/pairing/domain/pairing_service.h"
#include "shared/domain/camera.h"
#include "shared/domain/mail_error_text.h"
#include "shared/domain/relay_error.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QVariantMap>
#include <QVideoSink>

namespace olvik {

PairingScanViewModel::PairingScanViewModel(QObject *parent) : QObject(parent) {
  connect(&m_pipeline, &QrScanPipeline::detected, this, &PairingScanViewModel::codesDetected);
}

// The delegated constructor connects the pipeline, so both ways of creation scan alike. A null
// camera is allowed: cameraAvailable then stays false and cameraError reports it.
PairingScanViewModel::PairingScanViewModel(PairingService &pairing, PairingAccounts &accounts, CameraPresence *camera,
                                           QObject *parent)
    : PairingScanViewModel(parent) {
  m_pairing = &pairing;
  m_accounts = &accounts;
  m_camera = camera;
  if (camera) connect(camera, &CameraPresence::availableChanged, this, &PairingScanViewModel::changed);
}

PairingScanViewModel::~PairingScanViewModel() = default;

void PairingScanViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_pairing = &registry.get<PairingService>();
  m_accounts = &registry.get<PairingAccounts>();
  m_camera = &registry.get<CameraPresence>();
  connect(m_camera, &CameraPresence::availableChanged, this, &PairingScanViewModel::changed);
  // Bindings may have read siteHost, instruction and cameraAvailable before the services were set,
  // when they gave empty or false.
  Q_EMIT changed();
}

QString PairingScanViewModel::siteHost() const { return m_pairing ? m_pairing->site().host() : QString(); }

QString PairingScanViewModel::instruction() const {
  // "на компьютере" is where the browser runs, which may well be another computer.
  return QStringLiteral("Откройте ") + siteHost() + QStringLiteral("/app") +
         QStringLiteral(" на компьютере, выберите «Войти с телефона» и наведите камеру на код.");
}

bool PairingScanViewModel::cameraAvailable() const { return m_camera && m_camera->available(); }

QString PairingScanViewModel::cameraError() const {
  if (!cameraAvailable() || m_cameraFailed) return QStringLiteral("Камера недоступна.");
  return {};
}

QObject *PairingScanViewModel::videoSink() const { return m_sink; }

void PairingScanViewModel::setVideoSink(QObject *sink) {
  if (m_sink == sink) return;
  m_sink = sink;
  // An object that is not a QVideoSink reaches the pipeline as null, while m_sink keeps it as
  // given.
  m_pipeline.setVideoSink(qobject_cast<QVideoSink *>(sink));
  Q_EMIT changed();
}

void PairingScanViewModel::cameraFailed() {
  m_cameraFailed = true;
  Q_EMIT changed();
}

void PairingScanViewModel::codesDetected(const QStringList &codes) {
  // Codes that arrive while a sheet is open or after an approval are ignored, so they cannot
  // replace the link being confirmed.
  if (m_handled || !m_pairing) return;
  std::optional<RelayPairingLink> found;
  bool foreign = false;
  for (const QString &code : codes) {
    found = RelayPairing::parseLink(code, m_pairing->site());
    if (found) break;
    foreign = true;
  }
  // A foreign code ahead of a match sets the hint too: for [foreign, own] the hint turns on and
  // the sheet opens, while for [own, foreign] the loop ends before the foreign one.
  if (foreign && !m_wrongCode) {
    m_wrongCode = true;
    Q_EMIT changed();
  }
  if (found) openSheet(*found);
}

void PairingScanViewModel::openSheet(RelayPairingLink link) {
  m_handled = true;
  m_link = std::move(link);
  ++m_sheet;
  // A snapshot: the rows, the toggle indexes and the approval all use it, so a change of the
  // account list while the sheet is open cannot shift an index. Every account starts selected.
  m_sheetAccounts = m_accounts ? m_accounts->accounts() : QList<EmailAccount>();
  m_selected.clear();
  for (const EmailAccount &account : m_sheetAccounts) m_selected.insert(account.id);
  m_approving = false;
  m_sheetError.clear();
  Q_EMIT changed();
  loadPreview();
}

void PairingScanViewModel::loadPreview() {
  m_preview = Preview::Loading;
  m_browser.reset();
  m_previewError.clear();
  runDetached(logUi(), "pairing preview",
              [self = QPointer(this), pairing = m_pairing, link = *m_link, sheet = m_sheet]() -> QCoro::Task<> {
                std::optional<RelayBrowser> browser;
                std::exception_ptr failure;
                try {
                  browser = co_await pairing->preview(link);
                } catch (...) {
                  failure = std::current_exception();
                }
                // Dismissing the sheet raises m_sheet, so a late answer for it ends here. Writing
                // it would show one browser's name over another browser's link.
                if (!self || self->m_sheet != sheet || !self->m_link) co_return;
                if (failure) {
                  self->m_preview = Preview::Failed;
                  self->m_previewError = describeMailError(failure);
                } else {
                  self->m_preview = Preview::Loaded;
                  self->m_browser = std::move(browser);
                }
                Q_EMIT self->changed();
              });
}

QString PairingScanViewModel::previewTitle() const {
  switch (m_preview) {
  case Preview::Loading: return QStringLiteral("Проверяем код…");
  case Preview::Failed: return QStringLiteral("Не удалось проверить код");
  case Preview::Loaded: return m_browser ? browserTitle(*m_browser) : QString();
  }
  return {};
}

QString PairingScanViewModel::previewText() const {
  switch (m_preview) {
  case Preview::Loading: return QStringLiteral("Узнаём, какой браузер просит почту");
  case Preview::Failed: return m_previewError;
  case Preview::Loaded: return QStringLiteral("Просит открыть почту. Это ваш браузер?");
  }
  return {};
}

bool PairingScanViewModel::previewOnPhone() const { return m_browser && browserOnPhone(*m_browser); }

QVariantList PairingScanViewModel::accountRows() const {
  QVariantList rows;
  for (const EmailAccount &account : m_sheetAccounts)
    rows.append(QVariantMap{{QStringLiteral("id"), account.id},
                            {QStringLiteral("email"), account.email},
                            {QStringLiteral("provider"), account.provider.id()},
                            {QStringLiteral("selected"), m_selected.contains(account.id)}});
  return rows;
}

// Looks at all accounts on the sheet, selected or not, so the note does not come and go with the
// ticks.
bool PairingScanViewModel::relayOAuthNote() const {
  for (const EmailAccount &account : m_sheetAccounts)
    if (account.auth == AuthMethod::oauthRelay) return true;
  return false;
}

bool PairingScanViewModel::approveEnabled() const {
  // Only a browser the user has seen gets the credentials: not while the
  // preview loads, not after it failed.
  return m_link && !m_approving && !m_selected.isEmpty() && m_preview == Preview::Loaded;
}

void PairingScanViewModel::toggleAccount(int index) {
  // The selection is frozen during an approval, as the chosen accounts were already copied for the
  // request.
  if (m_approving || index < 0 || index >= m_sheetAccounts.size()) return;
  const QString id = m_sheetAccounts[index].id;
  if (!m_selected.remove(id)) m_selected.insert(id);
  Q_EMIT changed();
}

void PairingScanViewModel::approve() {
  // Checked here as well, so a call that does not come from the enabled button cannot approve too
  // early, twice or with nothing selected.
  if (!approveEnabled()) return;
  m_approving = true;
  m_sheetError.clear();
  Q_EMIT changed();
  QList<EmailAccount> chosen;
  // Walks the snapshot and not the set, because QSet has no order and the accounts are handed over
  // in list order.
  for (const EmailAccount &account : m_sheetAccounts)
    if (m_selected.contains(account.id)) chosen.append(account);
  runDetached(logUi(), "pairing approval",
              [self = QPointer(this), pairing = m_pairing, link = *m_link, sheet = m_sheet,
               chosen = std::move(chosen)]() -> QCoro::Task<> {
                std::optional<int> accepted;
                std::exception_ptr failure;
                try {
                  accepted = co_await pairing->approve(link, chosen);
                } catch (...) {
                  failure = std::current_exception();
                }
                if (!self || self->m_sheet != sheet || !self->m_link) co_return;
                if (failure) {
                  // The sheet stays open with its link and selection, so the user can approve
                  // again.
                  self->m_approving = false;
                  self->m_sheetError = describeMailError(failure);
                  Q_EMIT self->changed();
                  co_return;
                }
                self->m_approving = false;
                // m_handled stays true, so the camera does not start again while the screen
                // leaves.
                self->m_link.reset();
                Q_EMIT self->changed();
                Q_EMIT self->left(*accepted != 0 ? QStringLiteral("Почта открыта в браузере")
                                                 : QStringLiteral("Браузер подключён, но без ящиков"));
              });
}

void PairingScanViewModel::dismissSheet() {
  // An approval under way cannot be dismissed: the credentials may already be on their way, and
  // the result still has to reach this sheet.
  if (!m_link || m_approving) return;
  m_link.reset();
  ++m_sheet;
  m_handled = false;
  Q_EMIT changed();
}

} // namespace olvik
