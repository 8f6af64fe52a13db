#pragma once

#include "features/pairing/domain/pairing_service.h"

namespace olvik {

class PairingRecordSources;
class RelayClient;
class RelayRegistrar;

// PairingService over the relay: every call runs with the installation's
// secret through the registrar (which registers first when needed and once
// more when the relay refuses the secret). The site is the relay's own
// address. Lives as long as the service container; event-loop thread.
class RelayPairingService final : public PairingService {
public:
  RelayPairingService(RelayClient &client, RelayRegistrar &registrar, PairingRecordSources &sources, QUrl site);

  QUrl site() const override { return m_site; }
  QCoro::Task<RelayPairing> start() override;
  QCoro::Task<RelayPairingStatus> status(QString pairingId) override;
  QCoro::Task<RelayBrowser> preview(RelayPairingLink link) override;
  QCoro::Task<int> approve(RelayPairingLink link, QList<EmailAccount> accounts) override;
  QCoro::Task<QList<RelayBrowser>> browsers() override;
  QCoro::Task<> signOut(QString browserId) override;

private:
  RelayClient &m_client;
  RelayRegistrar &m_registrar;
  PairingRecordSources &m_sources;
  QUrl m_site;
};

} // namespace olvik
