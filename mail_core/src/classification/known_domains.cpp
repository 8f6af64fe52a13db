#include "classification/known_domains.h"

#include <QSet>
#include <QString>

namespace olvik {

namespace {

const QSet<QString> &serviceDomains() {
  static const QSet<QString> domains{
      // Code hosting and project tools
      "github.com", "gitlab.com", "bitbucket.org", "atlassian.net", "trello.com", "notion.so", "linear.app",
      // Team and design tools
      "slack.com", "figma.com", "miro.com", "zoom.us", "discord.com",
      // Social networks and a video site
      "vk.com", "ok.ru", "facebookmail.com", "instagram.com", "linkedin.com", "x.com", "youtube.com",
      // State, tax and city services
      "gosuslugi.ru", "nalog.gov.ru", "mos.ru",
      // Marketplaces
      "ozon.ru", "wildberries.ru", "avito.ru", "amazon.com", "aliexpress.com",
      // Delivery and post
      "pochta.ru", "cdek.ru", "boxberry.ru", "dhl.com",
      // Banks and payments
      "tbank.ru", "tinkoff.ru", "sberbank.ru", "alfabank.ru", "vtb.ru", "paypal.com",
      // A computer maker and a game store
      "apple.com", "steampowered.com",
      // Travel, booking and transport
      "booking.com", "airbnb.com", "rzd.ru", "aeroflot.ru", "tutu.ru", "ostrovok.ru", "uber.com",
      // A job site and a large internet company's staff mail
      "hh.ru", "yandex-team.ru"};
  return domains;
}

const QSet<QString> &freeMailDomains() {
  static const QSet<QString> domains{"gmail.com",   "googlemail.com",                                       // Google
                                     "mail.ru",     "inbox.ru",       "list.ru",    "bk.ru", "internet.ru", // Mail.ru
                                     "yandex.ru",   "ya.ru",          "yandex.com",                         // Yandex
                                     "rambler.ru",  "lenta.ru",       "ro.ru",                              // Rambler
                                     "icloud.com",  "me.com",         "mac.com",                            // Apple
                                     "outlook.com", "hotmail.com",    "live.com",                           // Microsoft
                                     "yahoo.com",   "ymail.com",                                            // Yahoo
                                     "proton.me",   "protonmail.com", "pm.me"};                             // Proton
  return domains;
}

} // namespace

bool isServiceDomain(QStringView domain) {
  const QSet<QString> &domains = serviceDomains();
  // The domain itself, then each parent below it: "a.b.github.com" tries
  // "b.github.com" and "github.com".
  while (!domain.isEmpty()) {
    if (domains.contains(domain.toString())) return true;
    const qsizetype dot = domain.indexOf(u'.');
    if (dot < 0) return false;
    domain = domain.sliced(dot + 1);
  }
  return false;
}

bool isFreeMailDomain(QStringView domain) { return freeMailDomains().contains(domain.toString()); }

} // namespace olvik
