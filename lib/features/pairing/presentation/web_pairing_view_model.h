#pragma once

#include "relay/relay_pairing.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace olvik {

class PairingAccounts;
class PairingService;

// The phone pairing screen on this computer: asks the relay for a pairing,
// shows its link as a QR code, polls its status every 2 s (at most one request
// at a time; failed requests are ignored) and, once a phone approved, takes
// over the mailboxes the relay now holds and asks for the inbox. An expired
// code offers a new one. As a QML element it takes its services from the
// engine's registry when complete and starts at once; tests give them
// directly. Released with its page: later steps of a running request change
// nothing. UI thread.
class WebPairingViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)

public:
  enum class Stage {
    Waiting,   // no pairing yet: progress
    Showing,   // the code is shown
    Expired,   // "Код устарел" with "Новый код"
    Finishing, // approved: taking over the mailboxes
  };
  Q_ENUM(Stage)

private:
  Q_PROPERTY(Stage stage READ stage NOTIFY changed)
  // The pairing link the QR code holds ("" while there is none).
  Q_PROPERTY(QString link READ link NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

public:
  static constexpr std::chrono::milliseconds pollInterval{2000};

  explicit WebPairingViewModel(QObject *parent = nullptr);
  WebPairingViewModel(PairingService &pairing, PairingAccounts &accounts, QObject *parent = nullptr);
  ~WebPairingViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  Stage stage() const { return m_stage; }
  QString link() const;
  QString error() const { return m_error; }
  bool polling() const { return m_poll.isActive(); }
  // For tests: the time between status checks.
  void setPollInterval(std::chrono::milliseconds interval) { m_poll.setInterval(interval); }

  // Asks for a pairing and shows its code; "Новый код" runs it again.
  Q_INVOKABLE void start();
  // One tick of the poll: asks for the status unless a request is still running.
  void check();

Q_SIGNALS:
  void changed();
  // Mailboxes were taken over: the screen goes to the inbox.
  void finished();

private:
  void finish();

  PairingService *m_pairing = nullptr;
  PairingAccounts *m_accounts = nullptr;
  QTimer m_poll;
  std::optional<RelayPairing> m_pairingShown;
  Stage m_stage = Stage::Waiting;
  QString m_error;
  bool m_checking = false;
  // Bumped by every start, so a start that was overtaken shows nothing.
  int m_generation = 0;
};

} // namespace olvik
