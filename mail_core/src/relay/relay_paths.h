#pragma once

#include "account/mail_provider.h"

#include <QString>

namespace olvik {

// Text encoded as a URI component: UTF-8, every byte other than the letters,
// digits and - _ . ! ~ * ' ( ) percent-encoded.
QString encodeUriComponent(const QString &text);

// The paths of the relay's HTTPS interface, relative to its base address.
// Every id goes in as one path segment, percent-encoded like a URI component,
// so an id holding "/", "?" or "#" cannot reach another resource.
class RelayPaths {
public:
  RelayPaths() = delete;

  static QString installations();
  static QString pushToken();
  static QString installationAccounts();
  static QString browsers();
  static QString browser(const QString &browserId);
  static QString account(const QString &accountId);
  static QString accountAccessToken(const QString &accountId);
  static QString accountSend(const QString &accountId);
  static QString accountMail(const QString &accountId);
  static QString pairings();
  static QString pairing(const QString &pairingId);
  static QString pairingPreview(const QString &pairingId);
  static QString pairingApprove(const QString &pairingId);
  static QString oauthProviders();
  static QString oauthStart(RelayOAuthProvider provider);

  // One path segment: the id encoded as a URI component, with the dot
  // segments "." and ".." fully encoded. An empty id throws
  // std::invalid_argument.
  static QString encodeSegment(const QString &id);
};

} // namespace olvik
