#pragma once

#include "features/accounts/domain/email_account.h"
#include "relay/relay_browser.h"
#include "relay/relay_pairing.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

namespace olvik {

// This installation's pairings through the relay, in both directions, and the
// browsers that hold its mail. Every call fails with the relay's own error
// (RelayError, HttpError) for the screen to describe. Event-loop thread.
class PairingService {
public:
  virtual ~PairingService() = default;

  // The relay's web site: pairing links are built on it and scanned links must be on its host.
  virtual QUrl site() const = 0;
  virtual QCoro::Task<RelayPairing> start() = 0;
  // A state text the relay does not know counts as expired.
  virtual QCoro::Task<RelayPairingStatus> status(QString pairingId) = 0;
  // The browser that asks for the mail of a scanned link.
  virtual QCoro::Task<RelayBrowser> preview(RelayPairingLink link) = 0;
  // Hands the accounts, in order, with their credentials to the scanned link's
  // browser; the number the relay accepted. Accounts without a stored secret are left out.
  virtual QCoro::Task<int> approve(RelayPairingLink link, QList<EmailAccount> accounts) = 0;
  virtual QCoro::Task<QList<RelayBrowser>> browsers() = 0;
  virtual QCoro::Task<> signOut(QString browserId) = 0;
};

// The account list as the pairing screens see it: what can be handed over,
// and the taking over of the mailboxes a phone handed to this installation.
class PairingAccounts {
public:
  virtual ~PairingAccounts() = default;

  virtual QList<EmailAccount> accounts() const = 0;
  // Adds the mailboxes the relay now holds for this installation; the number
  // added, 0 on any failure.
  virtual QCoro::Task<int> takeOver() = 0;
};

} // namespace olvik
