#include "relay/relay_paths.h"

#include <QUrl>

#include <stdexcept>

namespace olvik {

QString encodeUriComponent(const QString &text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString RelayPaths::encodeSegment(const QString &id) {
  // Ids come from the relay and from scanned pairing links. An empty id would
  // name the collection itself, and "." or ".." would be resolved away by
  // path normalisation, reaching a neighbouring resource.
  if (id.isEmpty()) throw std::invalid_argument("Пустой идентификатор в адресе сервера Olvik");
  if (id == u"." || id == u"..") return QString(id.size() == 1 ? "%2E" : "%2E%2E");
  return encodeUriComponent(id);
}

QString RelayPaths::installations() { return QStringLiteral("/v1/installations"); }
QString RelayPaths::pushToken() { return QStringLiteral("/v1/installations/me/push-token"); }
QString RelayPaths::installationAccounts() { return QStringLiteral("/v1/installations/me/accounts"); }
QString RelayPaths::browsers() { return QStringLiteral("/v1/installations/me/browsers"); }
QString RelayPaths::browser(const QString &browserId) { return browsers() + u'/' + encodeSegment(browserId); }

QString RelayPaths::account(const QString &accountId) {
  return QStringLiteral("/v1/accounts/") + encodeSegment(accountId);
}
QString RelayPaths::accountAccessToken(const QString &accountId) {
  return account(accountId) + QStringLiteral("/access-token");
}
QString RelayPaths::accountSend(const QString &accountId) { return account(accountId) + QStringLiteral("/send"); }
QString RelayPaths::accountMail(const QString &accountId) { return account(accountId) + QStringLiteral("/mail"); }

QString RelayPaths::pairings() { return QStringLiteral("/v1/pairings"); }
QString RelayPaths::pairing(const QString &pairingId) { return pairings() + u'/' + encodeSegment(pairingId); }
QString RelayPaths::pairingPreview(const QString &pairingId) { return pairing(pairingId) + QStringLiteral("/preview"); }
QString RelayPaths::pairingApprove(const QString &pairingId) { return pairing(pairingId) + QStringLiteral("/approve"); }

QString RelayPaths::oauthProviders() { return QStringLiteral("/v1/oauth/providers"); }

// The wire name is ours, not outside input: it goes in as it is.
QString RelayPaths::oauthStart(RelayOAuthProvider provider) {
  return QStringLiteral("/v1/oauth/") + provider.wireName() + QStringLiteral("/start");
}

} // namespace olvik
