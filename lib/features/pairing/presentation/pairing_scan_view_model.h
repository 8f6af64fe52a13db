#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/pairing/data/qr_scan_pipeline.h"
#include "relay/relay_browser.h"
#include "relay/relay_pairing.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

class CameraPresence;
class PairingAccounts;
class PairingService;

// The browser scanning screen and its confirmation sheet: reads QR codes from
// the camera (decoded off the UI thread), opens the sheet for the first
// pairing link of the relay's site (a foreign code shows a hint that stays),
// shows which browser asks and which accounts go, and hands them over.
// Approval is possible only once the browser preview has loaded, so no
// credentials go to a browser the user has not seen. Dismissing the sheet
// turns the camera on again; an approval leaves the screen with a snack bar
// text. As a QML element it takes its services from the engine's registry;
// tests give them directly. Later steps of a request that outlives its sheet
// or screen change nothing. UI thread.
class PairingScanViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)

public:
  enum class Preview { Loading, Loaded, Failed };
  Q_ENUM(Preview)

private:
  Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
  Q_PROPERTY(QString siteHost READ siteHost NOTIFY changed)
  Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY changed)
  // The camera runs while no link is being confirmed.
  Q_PROPERTY(bool cameraActive READ cameraActive NOTIFY changed)
  Q_PROPERTY(QString cameraError READ cameraError NOTIFY changed)
  Q_PROPERTY(bool wrongCode READ wrongCode NOTIFY changed)
  // The camera view's frames: a QVideoSink.
  Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
  Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
  Q_PROPERTY(Preview preview READ preview NOTIFY changed)
  Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
  Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
  Q_PROPERTY(bool previewOnPhone READ previewOnPhone NOTIFY changed)
  // Each account as {id, email, provider, selected}, in the account list's order.
  Q_PROPERTY(QVariantList accounts READ accountRows NOTIFY changed)
  Q_PROPERTY(bool relayOAuthNote READ relayOAuthNote NOTIFY changed)
  Q_PROPERTY(bool approving READ approving NOTIFY changed)
  Q_PROPERTY(QString sheetError READ sheetError NOTIFY changed)
  Q_PROPERTY(bool approveEnabled READ approveEnabled NOTIFY changed)

public:
  explicit PairingScanViewModel(QObject *parent = nullptr);
  PairingScanViewModel(PairingService &pairing, PairingAccounts &accounts, CameraPresence *camera,
                       QObject *parent = nullptr);
  ~PairingScanViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QString instruction() const;
  QString siteHost() const;
  bool cameraAvailable() const;
  bool cameraActive() const { return !m_handled; }
  QString cameraError() const;
  bool wrongCode() const { return m_wrongCode; }
  QObject *videoSink() const;
  void setVideoSink(QObject *sink);
  QrScanPipeline &pipeline() { return m_pipeline; }

  bool sheetOpen() const { return m_link.has_value(); }
  Preview preview() const { return m_preview; }
  QString previewTitle() const;
  QString previewText() const;
  bool previewOnPhone() const;
  QVariantList accountRows() const;
  bool relayOAuthNote() const;
  bool approving() const { return m_approving; }
  QString sheetError() const { return m_sheetError; }
  bool approveEnabled() const;

  // One batch of codes read from a frame, in order.
  Q_INVOKABLE void codesDetected(const QStringList &codes);
  Q_INVOKABLE void toggleAccount(int index);
  Q_INVOKABLE void approve();
  // The sheet closed without a result (dragged away or "Отмена").
  Q_INVOKABLE void dismissSheet();
  // The camera view reports a failure.
  Q_INVOKABLE void cameraFailed();

Q_SIGNALS:
  void changed();
  // The approval is done: the screen shows the text and leaves.
  void left(const QString &message);

private:
  void openSheet(RelayPairingLink link);
  void loadPreview();

  PairingService *m_pairing = nullptr;
  PairingAccounts *m_accounts = nullptr;
  QPointer<CameraPresence> m_camera;
  QrScanPipeline m_pipeline;
  QPointer<QObject> m_sink;
  bool m_wrongCode = false;
  bool m_handled = false;
  bool m_cameraFailed = false;

  std::optional<RelayPairingLink> m_link;
  int m_sheet = 0; // bumped by every sheet opened, so answers for an old one are dropped
  QList<EmailAccount> m_sheetAccounts;
  QSet<QString> m_selected;
  Preview m_preview = Preview::Loading;
  std::optional<RelayBrowser> m_browser;
  QString m_previewError;
  bool m_approving = false;
  QString m_sheetError;
};

} // namespace olvik
