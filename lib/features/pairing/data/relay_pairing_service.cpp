/*
 * Carries out the pairing operations against the relay. Apart from approval, each one wraps a
 * client call in a function that takes the secret and gives it to the registrar's withSecret,
 * which decides when to register and whether to run it again. Approval gathers the account records
 * first and leaves the sending to the registrar.
 */
#include "features/pairing/data/relay_pairing_service.h"

#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"

#include <functional>

namespace olvik {

RelayPairingService::RelayPairingService(RelayClient &client, RelayRegistrar &registrar, PairingRecordSources &sources,
                                         QUrl site)
    : m_client(client), m_registrar(registrar), m_sources(sources), m_site(std::move(site)) {}

QCoro::Task<RelayPairing> RelayPairingService::start() {
  RelayClient *client = &m_client;
  // The function may run twice with different secrets, so the secret is its parameter and not a
  // captured value.
  const std::function<QCoro::Task<RelayPairing>(QString)> call = [client](QString secret) {
    return client->startPairing(std::move(secret));
  };
  co_return co_await m_registrar.withSecret<RelayPairing>(call);
}

QCoro::Task<RelayPairingStatus> RelayPairingService::status(QString pairingId) {
  RelayClient *client = &m_client;
  // The id is captured by value and passed without being moved away, so a second run after a
  // refused secret still has it.
  const std::function<QCoro::Task<RelayPairingStatus>(QString)> call = [client, pairingId](QString secret) {
    return client->pairingStatus(std::move(secret), pairingId);
  };
  co_return co_await m_registrar.withSecret<RelayPairingStatus>(call);
}

QCoro::Task<RelayBrowser> RelayPairingService::preview(RelayPairingLink link) {
  RelayClient *client = &m_client;
  const std::function<QCoro::Task<RelayBrowser>(QString)> call = [client, link](QString secret) {
    return client->pairingPreview(std::move(secret), link.id, link.code);
  };
  co_return co_await m_registrar.withSecret<RelayBrowser>(call);
}

// Gathering comes first, so a failure there means nothing is sent. Accounts without a stored
// secret drop out on the way, so the relay may accept fewer than were chosen.
QCoro::Task<int> RelayPairingService::approve(RelayPairingLink link, QList<EmailAccount> accounts) {
  QList<RelayAccount> records = co_await RelayRegistrar::accountsForPairing(std::move(accounts), m_sources);
  co_return co_await m_registrar.approvePairing(link.id, link.code, std::move(records));
}

QCoro::Task<QList<RelayBrowser>> RelayPairingService::browsers() {
  RelayClient *client = &m_client;
  const std::function<QCoro::Task<QList<RelayBrowser>>(QString)> call = [client](QString secret) {
    return client->browsers(std::move(secret));
  };
  co_return co_await m_registrar.withSecret<QList<RelayBrowser>>(call);
}

QCoro::Task<> RelayPairingService::signOut(QString browserId) {
  RelayClient *client = &m_client;
  // With no result to return, this takes the void branch of withSecret; a failure still reaches
  // the caller as an exception.
  const std::function<QCoro::Task<>(QString)> call = [client, browserId](QString secret) {
    return client->signOutBrowser(std::move(secret), browserId);
  };
  co_await m_registrar.withSecret<void>(call);
}

} // namespace olvik
