#pragma once

#include <QString>
#include <QUrl>

namespace olvik {

// Where our own relay service lives. The values are build settings
// (OLVIK_RELAY_BASE_URL, OLVIK_RELAY_SITE_URL, OLVIK_RELAY_HOST in the top
// CMakeLists.txt) and are read only here.

// The base address; the relay's HTTPS interface is under its "/v1" path.
QUrl relayBaseUrl();
// The site address that pairing links point to.
QUrl relaySiteUrl();
// The host name the SMTP client announces in EHLO.
QString relayHostName();

} // namespace olvik
