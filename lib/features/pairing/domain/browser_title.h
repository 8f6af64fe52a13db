#pragma once

#include "relay/relay_browser.h"

#include <QDate>
#include <QString>

namespace olvik {

// The browser's own name, or "Браузер" without one, then " · " and the
// operating system when that is known.
QString browserTitle(const RelayBrowser &browser);

// Whether the browser runs on a phone ("Android" or "iOS").
bool browserOnPhone(const RelayBrowser &browser);

// A day told against today's local date: "сегодня" for today or later,
// "вчера", else "d MMMM" in Russian within this year and "d MMMM y" otherwise.
QString browserDay(QDate day, QDate today);

// "Вход …" and "в сети …" for the known times, joined with " · ", first
// letter upper case; "" when neither time is known. Times are read in local time.
QString browserDetails(const RelayBrowser &browser, QDate today);

} // namespace olvik
