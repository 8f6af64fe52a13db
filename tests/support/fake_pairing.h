#pragma once

#include "features/notifications/data/relay_registrar.h"
#include "features/pairing/data/relay_pairing_service.h"
#include "features/pairing/domain/pairing_service.h"
#include "shared/domain/camera.h"
#include "support/relay_registration.h"

#include <QHash>

namespace olvik::test {

// The records' sources and the account list of pairing, held in memory: the
// secrets by account id, the known senders, categories and rules a test sets,
// and a take-over that reports `takeOverAdds` (counting its calls).
struct FakePairingSources final : PairingRecordSources, PairingAccounts {
  QHash<QString, AccountSecretPtr> secrets;
  QStringList known;
  QList<MailCategory> categories;
  QList<SenderRule> rules;
  QList<EmailAccount> list;
  int takeOverAdds = 1;
  int takeOvers = 0;

  QCoro::Task<AccountSecretPtr> secretFor(EmailAccount account) override { co_return secrets.value(account.id); }
  QCoro::Task<QStringList> knownCorrespondents() override { co_return known; }
  QList<MailCategory> notifiedCategories() const override { return categories; }
  QCoro::Task<QList<SenderRule>> senderRules() override { co_return rules; }
  QString googleClientId() const override { return QStringLiteral("google-client"); }
  QList<EmailAccount> accounts() const override { return list; }
  QCoro::Task<int> takeOver() override {
    ++takeOvers;
    co_return takeOverAdds;
  }
};

// A camera that is there or not as the test says, and takes the photo the test gave it.
struct FakeCamera final : CameraPresence, CameraCapture {
  bool present = true;
  std::optional<QString> photo;
  bool fails = false;
  int shots = 0;

  bool available() const override { return present; }
  void setPresent(bool value) {
    present = value;
    Q_EMIT availableChanged();
  }
  QCoro::Task<std::optional<QString>> takePhoto() override {
    ++shots;
    if (fails) throw std::runtime_error("Камера недоступна.");
    co_return photo;
  }
};

// A relay that answers at once with what the test set: a pairing, its
// status, the asking browser and the list of browsers.
struct StaticPairing final : PairingService {
  RelayPairing pairing{QStringLiteral("pairing-7"), QStringLiteral("Xk29-fq7Lm"), QDateTime::currentDateTimeUtc()};
  RelayPairingStatus state = RelayPairingStatus::pending;
  RelayBrowser asking;
  QList<RelayBrowser> list;

  QUrl site() const override { return QUrl(QStringLiteral("https://relay.olvik.app")); }
  QCoro::Task<RelayPairing> start() override { co_return pairing; }
  QCoro::Task<RelayPairingStatus> status(QString) override { co_return state; }
  QCoro::Task<RelayBrowser> preview(RelayPairingLink) override { co_return asking; }
  QCoro::Task<int> approve(RelayPairingLink, QList<EmailAccount> accounts) override { co_return int(accounts.size()); }
  QCoro::Task<QList<RelayBrowser>> browsers() override { co_return list; }
  QCoro::Task<> signOut(QString) override { co_return; }
};

// PairingService over a fake relay, wired as the application wires it, with
// its sources in memory. The stores must outlive it.
struct PairingOverRelay {
  PairingOverRelay(SecureStore &secureStore, PreferencesStore &preferences) : registration(secureStore, preferences) {}

  RelayRegistration registration;
  FakeRelay &relay = registration.relay;
  FakePairingSources sources;
  RelayPairingService service{registration.client, registration.registrar, sources,
                              QUrl(QStringLiteral("https://relay.olvik.app"))};
};

} // namespace olvik::test
