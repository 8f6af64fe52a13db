/*
 * Composes the Russian texts that describe a paired browser: its title and a line about when it
 * was paired and last seen. Missing or empty parts are skipped together with their separator.
 */
#include "features/pairing/domain/browser_title.h"

#include "shared/domain/formatters.h"

#include <QStringList>

namespace olvik {

QString browserTitle(const RelayBrowser &browser) {
  QString title = browser.browser && !browser.browser->isEmpty() ? *browser.browser : QStringLiteral("Браузер");
  if (browser.os && !browser.os->isEmpty()) title += QStringLiteral(" · ") + *browser.os;
  return title;
}

bool browserOnPhone(const RelayBrowser &browser) {
  return browser.os && (*browser.os == u"Android" || *browser.os == u"iOS");
}

QString browserDay(QDate day, QDate today) {
  // Counts calendar days, not hours. Yesterday is settled before the year is compared, so 31
  // December seen on 1 January is "вчера", while 30 December seen on 2 January shows its year.
  const qint64 days = day.daysTo(today);
  if (days <= 0) return QStringLiteral("сегодня");
  if (days == 1) return QStringLiteral("вчера");
  return dayAndMonth(day, day.year() != today.year());
}

QString browserDetails(const RelayBrowser &browser, QDate today) {
  QStringList parts;
  if (browser.pairedAt && browser.pairedAt->isValid())
    parts << QStringLiteral("вход ") + browserDay(browser.pairedAt->toLocalTime().date(), today);
  if (browser.lastSeenAt && browser.lastSeenAt->isValid())
    parts << QStringLiteral("в сети ") + browserDay(browser.lastSeenAt->toLocalTime().date(), today);
  QString details = parts.join(QStringLiteral(" · "));
  // Only the first letter of the joined line is raised: "Вход вчера · в сети сегодня", or "В сети
  // сегодня" when the pairing time is unknown.
  if (!details.isEmpty()) details[0] = details[0].toUpper();
  return details;
}

} // namespace olvik
