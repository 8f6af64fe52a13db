/*
 * Wraps the build settings in Qt values; strict parsing makes a malformed address an invalid QUrl,
 * not a repaired one.
 */
#include "relay/relay_config.h"

namespace olvik {

QUrl relayBaseUrl() { return QUrl(QStringLiteral(OLVIK_RELAY_BASE_URL), QUrl::StrictMode); }

QUrl relaySiteUrl() { return QUrl(QStringLiteral(OLVIK_RELAY_SITE_URL), QUrl::StrictMode); }

QString relayHostName() { return QStringLiteral(OLVIK_RELAY_HOST); }

} // namespace olvik
